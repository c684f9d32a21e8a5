// NodeKey: the text keys by which the windows name catalogue objects.
//
// "Main" is the root (all volumes); "V" + VolID is a volume, "D" + FicID a folder and
// "L" + FicID a file, the number in upper-case hexadecimal without leading zeros
// (negative numbers as their eight-digit two's-complement form: -1 is "VFFFFFFFF").
// Reading a key takes the text after its first letter as a hexadecimal signed 32-bit
// number: eight digits with the top bit set are negative.
#pragma once

#include <QString>
#include <optional>

namespace korvane::db {

inline constexpr const char *MainKey = "Main";

enum class NodeKind { Main, Volume, Folder, File };

struct NodeKey {
    NodeKind kind = NodeKind::Main;
    qint32 id = 0; // VolID or FicID; 0 for Main
};

QString hexNumber(qint32 number); // "1A", "FFFFFFFF"
QString volumeKey(qint32 volId);
QString folderKey(qint32 ficId);
QString fileKey(qint32 ficId);
// "D" or "L" by the record's folder flag.
QString entryKey(qint32 ficId, bool directory);

// The number after a key's first character; nullopt when it is not 1-8 hexadecimal digits
// (leading zeros aside).
std::optional<qint32> keyNumber(QStringView key);
// A whole key: "Main", or V/D/L with a valid number.
std::optional<NodeKey> parseNodeKey(QStringView key);

} // namespace korvane::db
