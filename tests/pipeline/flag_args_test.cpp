#include <gtest/gtest.h>

#include "pipeline/handlers/handlers.hpp"

namespace lvc::pipeline::handlers {
namespace {

TEST(ToKebabCase, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"mountId", "mount-id"},
      {"MountID", "mount-id"},
      {"mount_id", "mount-id"},
      {"URLTimeout", "url-timeout"},
      {"URLPath", "url-path"},
      {"a__b", "a--b"},
      {"__lead_trail__", "lead-trail"},
      {"page size", "page-size"},
      {"mount-id", "mount-id"},
      {"mountId5", "mount-id5"},
      {"ID", "id"},
      {"sizeMB2", "size-mb2"},
      {"___", ""},
      // Latin-1, Greek and Cyrillic upper case split and lower like ASCII.
      {"fileÉtat", "file-état"},
      {"ΑλφαΒήτα", "αλφα-βήτα"},
      {"размерФайла", "размер-файла"},
      // Letters without a case mapping here, and malformed bytes, pass through.
      {"文件名", "文件名"},
      {"a\xff" "b", "a\xff" "b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(toKebabCase(in), want) << in;
}

const NameSet kKnown = {"mount-id", "size", "page-size", "format", "fullpath", "url-path", "dest", "desc"};

TEST(TryNormaliseFlag, Table) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"--pageSize=20", "--page-size=20"},
      {"--mountId", "--mount-id"},
      {"--mount_id", "--mount-id"},
      {"--Format=table", "--format=table"},
      {"--URLPath=a=b", "--url-path=a=b"},  // the value part is kept as typed, from the first "="
      {"--format", std::nullopt},           // already known
      {"--pageSIZE", "--page-size"},
      {"--mountId5", std::nullopt},         // mount-id5 is not known
      {"--fooBar", std::nullopt},           // kebab form unknown
      {"-pageSize", std::nullopt},          // short flags are never touched
      {"--", std::nullopt},
      {"pageSize", std::nullopt},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(tryNormaliseFlag(arg, kKnown), want) << arg;
}

TEST(TrySplitSticky, Table) {
  struct Case {
    std::string arg;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"--size20", {{"--size", "20"}}},
      {"--mount-id5", {{"--mount-id", "5"}}},
      {"--mountId5", {{"--mount-id", "5"}}},
      {"--sizes", {{"--size", "s"}}},
      {"--formatjson", {{"--format", "json"}}},
      {"--destination", {{"--dest", "ination"}}},  // the longest known prefix wins
      {"--mountId--x", {{"--mount-id", "x"}}},     // mountId-- kebab-cases to mount-id
      {"--size=abc", std::nullopt},                 // contains "="
      {"--size", std::nullopt},                     // known name
      {"--mountId", std::nullopt},                  // its kebab form is known
      {"--x20", std::nullopt},                      // no known prefix
      {"-s20", std::nullopt},
      {"--", std::nullopt},
      // Separators at either end of the known part still count, however many there are.
      {"--__size20", {{"--size", "20"}}},
      {"--size" + std::string(12, '_') + "20", {{"--size", "20"}}},
      // A name of any length is split or left alone as a short one is.
      {"--size" + std::string(131072, '7'), {{"--size", std::string(131072, '7')}}},
      {"--" + std::string(131072, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = trySplitSticky(c.arg, kKnown);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.arg;
    if (got) {
      EXPECT_EQ(got->flag, c.want->first) << c.arg;
      EXPECT_EQ(got->value, c.want->second) << c.arg;
    }
  }
}

TEST(TryFuzzyMatch, Table) {
  const NameSet known = {"fullpath", "size", "fmts", "limit", "list", "dest", "desc", "ab"};
  const std::vector<std::string> candidates = {"fullpath", "size", "fmts", "limit", "list", "dest", "desc", "ab"};
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"--fullpth", "--fullpath"},        // distance 1
      {"--fulpth=x", "--fullpath=x"},     // distance 2 on a long name, value part kept
      {"--sise", "--size"},               // four bytes allow 2; size is the unique nearest
      {"--fmt", "--fmts"},                // three bytes allow distance 1
      {"--ac", "--ab"},
      {"--xy", std::nullopt},             // distance 2 from ab: over the limit of a short name
      {"--limi", "--limit"},              // limit at 1 beats list at 2
      {"--des", std::nullopt},            // dest and desc both at distance 1: a tie
      {"--dezt", "--dest"},
      {"--help", std::nullopt},           // never corrected
      {"--version", std::nullopt},
      {"--size", std::nullopt},           // known
      {"--zzzzzz", std::nullopt},
      {"-sise", std::nullopt},
      {"--", std::nullopt},
      {"--" + std::string(131072, 'f'), std::nullopt},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(tryFuzzyMatch(arg, known, candidates), want) << arg;
}

TEST(TryFuzzyMatch, MisspeltHelpGoesOnlyToAKnownName) {
  // help is never a candidate itself, so --hepl stays for the parser unless a known name is close.
  EXPECT_EQ(tryFuzzyMatch("--hepl", {"format", "debug"}, {"format", "debug"}), std::nullopt);
  EXPECT_EQ(tryFuzzyMatch("--hepl", {"hello"}, {"hello"}), "--hello");
}

TEST(TryFuzzyMatch, RepeatedCandidateIsNoTie) {
  const NameSet known = {"size"};
  EXPECT_EQ(tryFuzzyMatch("--sise", known, {"size", "size"}), "--size");
}

}  // namespace
}  // namespace lvc::pipeline::handlers
