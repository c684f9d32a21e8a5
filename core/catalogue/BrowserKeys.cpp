/*
 * Joins a kind letter and an ID into one key text, and takes such a key apart again.
 */
#include "core/catalogue/BrowserKeys.h"

#include "core/db/NodeKey.h"

namespace korvane {

QString makeKey(QChar letter, qint32 id) { return letter + db::hexNumber(id); }

qint32 keyId(const QString &key) { return db::keyNumber(key).value_or(0); }

QChar keyKind(const QString &key) { return key.isEmpty() ? QChar() : key.front(); }

} // namespace korvane
