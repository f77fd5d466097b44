/*
 * Drives FileTree directly, with no server: path cleaning, folder creation, files that clash with
 * folders, renaming subtrees, paged listing, the recycle bin, file versions, and copying or moving
 * between two trees. Each test builds its own tree and passes the same acting member to every
 * write. Every fallible call returns a std::expected whose error carries a service code from
 * answer.hpp, which the tests compare against kBadParam, kNotFound or kConflict. The put helper
 * wraps put_file, with overwrite on by default, so repeated puts to one path add versions.
 */
#include "emulator/state/file_tree.hpp"

#include <gtest/gtest.h>

#include "emulator/answer.hpp"

namespace lvc::emulator {
namespace {

// The acting member for every write; its name is recorded as the creator of the nodes it makes.
const Member kAlice{7, "Alice"};

// Builds the put_file request from the path, the file hash, a fixed 1, the overwrite flag and an
// empty last field. Overwrite defaults to true.
std::expected<Node, TreeError> put(FileTree& tree, const std::string& path, const std::string& filehash = "h",
                                   bool overwrite = true) {
  return tree.put_file({path, filehash, 1, overwrite, {}}, kAlice);
}

// Leading, trailing and repeated slashes collapse, spaces and non-ASCII text pass through, and
// both "" and "/" become the root "". Any "." or ".." segment is kBadParam. value_or("<error>")
// turns a rejected path into a visible mismatch.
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
  // Creating a/b/c also makes a and a/b as folders. Creating the same path again succeeds and
  // returns the same node hash instead of a conflict.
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

// Once x is a file, every call that would treat it as a folder is kConflict. Putting or reserving
// at x itself fails without overwrite; with overwrite, reserve returns x's existing hash. A file
// can never replace the folder "new".
TEST(FileTree, FilesAndFoldersDoNotOverlap) {
  FileTree tree(5);
  ASSERT_TRUE(put(tree, "x"));
  EXPECT_EQ(tree.create_folder("x", kAlice).error().code, code::kConflict);
  EXPECT_EQ(tree.create_folder("x/y", kAlice).error().code, code::kConflict);
  EXPECT_EQ(put(tree, "x/f").error().code, code::kConflict);
  EXPECT_EQ(tree.reserve_file("x/f", true).error().code, code::kConflict);
  EXPECT_EQ(put(tree, "x", "h2", false).error().code, code::kConflict);
  EXPECT_EQ(tree.reserve_file("x", false).error().code, code::kConflict);
  EXPECT_EQ(tree.reserve_file("x", true).value_or(""), tree.find("x")->hash);
  ASSERT_TRUE(put(tree, "new/deep/f"));  // missing parents are made
  EXPECT_TRUE(tree.find("new/deep")->dir);
  EXPECT_EQ(put(tree, "new").error().code, code::kConflict);
}

// docsX shares the text prefix "docs" but must be left where it is, so the rename has to match
// whole path segments. Moved nodes keep their hashes.
TEST(FileTree, RenameMovesTheSubtreeAndKeepsHashes) {
  FileTree tree(5);
  ASSERT_TRUE(tree.create_folder("docs/sub", kAlice));
  ASSERT_TRUE(put(tree, "docs/sub/f.txt"));
  ASSERT_TRUE(put(tree, "docsX"));  // shares the prefix, must stay put
  const std::string file_hash = tree.find("docs/sub/f.txt")->hash;

  auto renamed = tree.rename("docs", "papers", kAlice);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->fullpath, "papers");
  EXPECT_FALSE(tree.find("docs"));
  ASSERT_TRUE(tree.find("papers/sub/f.txt"));
  EXPECT_EQ(tree.find("papers/sub/f.txt")->hash, file_hash);
  EXPECT_TRUE(tree.find("docsX"));
}

// A rename onto an existing sibling is kConflict, and a missing source or the root is kNotFound.
// The new name must be one plain segment. Renaming a node to its own name succeeds.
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

// Folders sort before files, and names sort within each group. total counts only direct children,
// so z/inner is not among the root's 3. A size of 0 returns every entry, and start 1 with size 1
// gives the second entry, a.txt.
TEST(FileTree, ListsFoldersFirstByNameWithPaging) {
  FileTree tree(5);
  ASSERT_TRUE(put(tree, "b.txt"));
  ASSERT_TRUE(put(tree, "a.txt"));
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
  // A start past the end gives an empty page, not an error. Passing true lists folders only (total
  // 1). Listing a file or a missing path is kNotFound.
  EXPECT_TRUE(tree.list("", 10, 5, false)->entries.empty());
  EXPECT_EQ(tree.list("", 0, 0, true)->total, 1);
  EXPECT_EQ(tree.list("z", 0, 0, false)->entries.at(0).fullpath, "z/inner");
  EXPECT_EQ(tree.list("a.txt", 0, 0, false).error().code, code::kNotFound);
  EXPECT_EQ(tree.list("nope", 0, 0, false).error().code, code::kNotFound);
}

// Removing docs sends the whole subtree to the bin. A second docs then gets its own bin entry, so
// the bin ends up with two entries named docs, and recover fails with kConflict while a live docs
// exists.
TEST(FileTree, RecycleBinHoldsWholeSubtreesAndNamesTheNewestEntry) {
  FileTree tree(5);
  ASSERT_TRUE(put(tree, "docs/sub/f.txt"));
  ASSERT_TRUE(tree.remove("docs", kAlice));
  EXPECT_FALSE(tree.find("docs/sub/f.txt"));
  ASSERT_TRUE(tree.create_folder("docs", kAlice));  // a second, empty "docs"
  EXPECT_EQ(tree.recover("docs", kAlice).error().code, code::kConflict);
  ASSERT_TRUE(tree.remove("docs", kAlice));
  EXPECT_EQ(tree.bin(0, 0).total, 2);

  // recover and purge both act on the newest bin entry with the name. The empty folder comes back
  // first. Removing it again makes it the newest entry, the purge discards it, and the next
  // recover returns the older entry with its contents.
  ASSERT_TRUE(tree.recover("docs", kAlice));
  EXPECT_FALSE(tree.find("docs/sub"));  // the newest entry came back: the empty folder
  ASSERT_TRUE(tree.remove("docs", kAlice));
  ASSERT_TRUE(tree.purge("docs"));
  ASSERT_TRUE(tree.recover("docs", kAlice));
  EXPECT_TRUE(tree.find("docs/sub/f.txt"));  // the older entry, with its contents
  EXPECT_EQ(tree.bin(0, 0).total, 0);

  // The root cannot be removed. Recovering or purging a name the bin no longer holds is kNotFound.
  EXPECT_EQ(tree.remove("", kAlice).error().code, code::kBadParam);
  EXPECT_EQ(tree.recover("docs", kAlice).error().code, code::kNotFound);
  EXPECT_EQ(tree.purge("missing").error().code, code::kNotFound);
}

// Each put to a.txt adds a version. History lists the newest first and numbers versions from 1.
TEST(FileTree, VersionsGrowWithEachWriteAndRevertAddsOne) {
  FileTree tree(5);
  ASSERT_TRUE(put(tree, "a.txt", "h1"));
  ASSERT_TRUE(put(tree, "a.txt", "h2"));
  auto before = tree.history("a.txt");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ(before->front().filehash, "h2");  // newest first
  EXPECT_EQ(before->back().version, 1);

  // Reverting to the oldest hid makes a third version carrying h1 rather than dropping h2. An
  // unknown hid is kNotFound, and a folder's history is empty.
  auto reverted = tree.revert("a.txt", before->back().hid, kAlice);
  ASSERT_TRUE(reverted);
  EXPECT_EQ(reverted->filehash, "h1");
  EXPECT_EQ(tree.history("a.txt")->size(), 3u);
  EXPECT_EQ(tree.revert("a.txt", "nope", kAlice).error().code, code::kNotFound);
  ASSERT_TRUE(tree.create_folder("d", kAlice));
  EXPECT_TRUE(tree.history("d")->empty());
}

// copy_to makes new nodes with new hashes that keep only the current content (h2), so the copy's
// history has one version.
TEST(FileTree, CopyMakesNewNodesAndMoveCarriesThemWithTheirHistory) {
  FileTree a(1);
  FileTree b(2);
  ASSERT_TRUE(put(a, "docs/f.txt", "h1"));
  ASSERT_TRUE(put(a, "docs/f.txt", "h2"));
  const std::string original = a.find("docs/f.txt")->hash;

  ASSERT_TRUE(a.copy_to(b, "docs", "", false, kAlice));
  ASSERT_TRUE(b.find("docs/f.txt"));
  EXPECT_NE(b.find("docs/f.txt")->hash, original);
  EXPECT_EQ(b.find("docs/f.txt")->filehash, "h2");
  EXPECT_EQ(b.history("docs/f.txt")->size(), 1u);
  // A folder that already exists at the target is kConflict even with overwrite. A file with
  // overwrite gains a version on the target instead.
  EXPECT_EQ(a.copy_to(b, "docs", "", false, kAlice).error().code, code::kConflict);
  EXPECT_EQ(a.copy_to(b, "docs", "", true, kAlice).error().code, code::kConflict);  // folders are never replaced
  ASSERT_TRUE(a.copy_to(b, "docs/f.txt", "docs", true, kAlice));                   // a file is: a new version
  EXPECT_EQ(b.history("docs/f.txt")->size(), 2u);

  ASSERT_TRUE(b.create_folder("inbox", kAlice));
  // move_to carries the nodes over with their original hash and both versions, and removes them
  // from the source tree.
  ASSERT_TRUE(a.move_to(b, "docs", "inbox", kAlice));
  EXPECT_FALSE(a.find("docs"));
  ASSERT_TRUE(b.find("inbox/docs/f.txt"));
  EXPECT_EQ(b.find("inbox/docs/f.txt")->hash, original);
  EXPECT_EQ(b.history("inbox/docs/f.txt")->size(), 2u);

  // Moving or copying a folder into itself or its own subtree is kBadParam. A missing target
  // folder is kNotFound, and the root cannot be moved.
  EXPECT_EQ(b.move_to(b, "inbox", "inbox/docs", kAlice).error().code, code::kBadParam);
  EXPECT_EQ(b.copy_to(b, "inbox", "inbox", false, kAlice).error().code, code::kBadParam);
  EXPECT_EQ(b.move_to(a, "inbox", "missing", kAlice).error().code, code::kNotFound);
  EXPECT_EQ(b.move_to(a, "", "", kAlice).error().code, code::kBadParam);
}

}  // namespace
}  // namespace lvc::emulator
