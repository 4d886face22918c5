#pragma once
// The rows of the settings pages that can be reset one by one, each with the settings key
// it edits. A row id (a short name of the row, not a key) outside this table never shows a
// reset marker. Plain constants; any thread.

#include <QString>
#include <array>
#include <optional>

struct RowSettingKey {
  const char* rowId;
  const char* key;
};

inline constexpr int kRowSettingKeyCount = 162;
extern const std::array<RowSettingKey, kRowSettingKeyCount> kRowSettingKeys;

// The key a row edits, or none when the row has no reset marker.
std::optional<QString> settingKeyForRow(const char* rowId);
