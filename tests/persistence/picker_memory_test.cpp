/*
 * Checks how a saved order is merged with the defaults, and how file pickers remember their last
 * folder. The second test swaps PickerMemory's shared store for one in memory and works on a real
 * temporary directory.
 */
#include "persistence/picker_memory.h"
#include "persistence/preference_store.h"
#include "support/persistence_access.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(MergePreferredOrder, InsertsMissingDefaultsAfterTheirPredecessor) {
  using L = QList<QString>;
  // The saved order stays as it is. D lands behind B, the last of the earlier defaults, and not
  // right behind C.
  EXPECT_EQ(mergePreferredOrder(L{"C", "A"}, L{"A", "B", "C", "D"}), (L{"C", "A", "B", "D"}));
  EXPECT_EQ(mergePreferredOrder(L{"B"}, L{"A", "B", "C"}), (L{"A", "B", "C"}));
  EXPECT_EQ(mergePreferredOrder(L{}, L{"A", "B"}), (L{"A", "B"}));
  // An entry unknown to the defaults is kept, and a missing first default goes to the front.
  EXPECT_EQ(mergePreferredOrder(L{"X", "B"}, L{"A", "B"}), (L{"A", "X", "B"}));
}

TEST(PickerMemory, RemembersFoldersAndForgetsVanishedOnes) {
  auto store = PreferenceStore::inMemory();
  TestAccess<PickerMemory>::setStore(store.get());
  QTemporaryDir dir;
  const QString music = dir.path() + "/music";
  ASSERT_TRUE(QDir().mkpath(music));

  PickerMemory::rememberFile(PickerSlot::soundfont, "");
  EXPECT_TRUE(store->keys().isEmpty());
  PickerMemory::rememberFile(PickerSlot::soundfont, music + "/font.sf2");
  EXPECT_EQ(store->value("pickerLastDir.soundfont").toString(), music);
  EXPECT_EQ(PickerMemory::startDir(PickerSlot::soundfont), music);

  // A chosen folder is remembered by its parent, so the picker opens where that folder can be
  // seen; the trailing slash must not count as a level.
  PickerMemory::rememberFolder(music + "/");
  EXPECT_EQ(PickerMemory::startDir(PickerSlot::music), dir.path());
  EXPECT_EQ(PickerMemory::folderStartDir("/tmp"), QString("/"));
  EXPECT_EQ(PickerMemory::folderStartDir("/"), QString("/"));
  EXPECT_FALSE(PickerMemory::folderStartDir("").has_value());

  ASSERT_TRUE(QDir(music).removeRecursively());
  EXPECT_FALSE(PickerMemory::startDir(PickerSlot::soundfont).has_value());
  EXPECT_FALSE(PickerMemory::usableDir(dir.path() + "/nothing").has_value());
  // The pointer is static and would outlive the local store it points to.
  TestAccess<PickerMemory>::setStore(nullptr);
}

}  // namespace
