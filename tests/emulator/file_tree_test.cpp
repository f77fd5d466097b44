#include "emulator/file_tree.hpp"

#include <gtest/gtest.h>

#include "emulator/answer.hpp"

namespace lvc::emulator {
namespace {

const Member kAlice{7, "Alice"};

TEST(CleanPath, NormalisesSlashesAndRejectsDotSegments) {
  const std::pair<const char*, const char*> ok[] = {
      {"", ""}, {"/", ""}, {"/a", "a"}, {"a/", "a"}, {"//a//b/", "a/b"}, {"/文档/x y.txt", "文档/x y.txt"}};
  for (const auto& [raw, want] : ok) EXPECT_EQ(clean_path(raw).value_or("<error>"), want) << raw;
  for (const char* bad : {"/a/../b", "./a", "a/."}) {
    ASSERT_FALSE(clean_path(bad)) << bad;
    EXPECT_EQ(clean_path(bad).error().code, code::kBadParam);
  }
}

TEST(FileTree, CreateFolderMakesParentsAndIsIdempotent) {
  FileTree tree(5);
  auto made = tree.create_folder("a/b/c", kAlice);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->dir);
  EXPECT_EQ(made->creator.member_name, "Alice");
  ASSERT_TRUE(tree.find("a/b"));
  EXPECT_TRUE(tree.find("a/b")->dir);
  auto again = tree.create_folder("a/b/c", kAlice);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hash, made->hash);
}

TEST(FileTree, FolderOverFileConflicts) {
  FileTree tree(5);
  ASSERT_TRUE(tree.put_file("x", "h", 1, kAlice));
  EXPECT_EQ(tree.create_folder("x", kAlice).error().code, code::kConflict);
  EXPECT_EQ(tree.create_folder("x/y", kAlice).error().code, code::kConflict);
  EXPECT_EQ(tree.put_file("nope/f", "h", 1, kAlice).error().code, code::kNotFound);
}

TEST(FileTree, RenameMovesTheSubtreeAndKeepsHashes) {
  FileTree tree(5);
  ASSERT_TRUE(tree.create_folder("docs/sub", kAlice));
  ASSERT_TRUE(tree.put_file("docs/sub/f.txt", "h", 3, kAlice));
  ASSERT_TRUE(tree.put_file("docsX", "h", 3, kAlice));  // shares the prefix, must stay put
  const std::string file_hash = tree.find("docs/sub/f.txt")->hash;

  auto renamed = tree.rename("docs", "papers", kAlice);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->fullpath, "papers");
  EXPECT_FALSE(tree.find("docs"));
  ASSERT_TRUE(tree.find("papers/sub/f.txt"));
  EXPECT_EQ(tree.find("papers/sub/f.txt")->hash, file_hash);
  EXPECT_TRUE(tree.find("docsX"));
}

TEST(FileTree, RenameRejectsBadNamesMissingSourcesAndTakenTargets) {
  FileTree tree(5);
  ASSERT_TRUE(tree.create_folder("a", kAlice));
  ASSERT_TRUE(tree.create_folder("b", kAlice));
  EXPECT_EQ(tree.rename("a", "b", kAlice).error().code, code::kConflict);
  EXPECT_EQ(tree.rename("missing", "c", kAlice).error().code, code::kNotFound);
  EXPECT_EQ(tree.rename("", "c", kAlice).error().code, code::kNotFound);
  for (const char* bad : {"", "x/y", "..", "."}) EXPECT_EQ(tree.rename("a", bad, kAlice).error().code, code::kBadParam) << bad;
  ASSERT_TRUE(tree.rename("a", "a", kAlice));
}

TEST(FileTree, ListsFoldersFirstByNameWithPaging) {
  FileTree tree(5);
  ASSERT_TRUE(tree.put_file("b.txt", "h", 1, kAlice));
  ASSERT_TRUE(tree.put_file("a.txt", "h", 1, kAlice));
  ASSERT_TRUE(tree.create_folder("z", kAlice));
  ASSERT_TRUE(tree.create_folder("z/inner", kAlice));

  auto all = tree.list("", 0, 0, false);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->total, 3);
  ASSERT_EQ(all->entries.size(), 3u);
  EXPECT_EQ(all->entries[0].fullpath, "z");
  EXPECT_EQ(all->entries[1].fullpath, "a.txt");
  EXPECT_EQ(all->entries[2].fullpath, "b.txt");

  auto page = tree.list("", 1, 1, false);
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].fullpath, "a.txt");
  EXPECT_TRUE(tree.list("", 10, 5, false)->entries.empty());
  EXPECT_EQ(tree.list("", 0, 0, true)->total, 1);
  EXPECT_EQ(tree.list("z", 0, 0, false)->entries.at(0).fullpath, "z/inner");
  EXPECT_EQ(tree.list("a.txt", 0, 0, false).error().code, code::kNotFound);
  EXPECT_EQ(tree.list("nope", 0, 0, false).error().code, code::kNotFound);
}

}  // namespace
}  // namespace lvc::emulator
