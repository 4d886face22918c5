/*
 * Copies the names (as UTF-8) and bytes into standard containers for the audio fixtures' ZIP
 * builder, then copies the finished archive into a QByteArray of its own.
 */
#include "support/stored_zip.h"

#include <string>
#include <utility>
#include <vector>

#include "audio_fixtures.h"

QByteArray storedZip(const QList<QPair<QString, QByteArray>>& members) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> plain;
  plain.reserve(size_t(members.size()));
  for (const auto& [name, data] : members)
    plain.emplace_back(name.toStdString(), std::vector<uint8_t>(data.begin(), data.end()));
  const std::vector<uint8_t> zip = qa::fixtures::storedZip(plain);
  return QByteArray(reinterpret_cast<const char*>(zip.data()), qsizetype(zip.size()));
}
