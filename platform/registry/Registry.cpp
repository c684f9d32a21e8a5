/*
 * Keeps a tree of keys with typed values in one text file shared between processes. Every
 * operation first checks its root and key path with address(), then hands a small function to
 * locked(), which takes a file lock, parses the whole file into a temporary Store and runs the
 * function on it. A writing operation that succeeds then replaces the file with the serialized
 * Store; any other outcome leaves it as it was. Nothing read is kept from one call to the next, so
 * each call sees what other processes have stored. parse() and serialize() have to stay in step,
 * as do words() and quote() beneath them.
 */
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file's first line; anything else is not ours.
constexpr const char *kMagic = "# Korvane registry, format 1";
// Counted in bytes, not characters, so a name with UTF-8 letters outside ASCII reaches the limit
// sooner.
constexpr size_t kMaxKeyPart = 255;

struct Root {
    uint32_t value;
    const char *name;
};
constexpr Root kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

const char *rootName(uint32_t root)
{
    for (const Root &r : kRoots)
        if (r.value == root)
            return r.name;
    return nullptr;
}

// Folds ASCII letters only and ignores the locale, so the ids and the order built from them are
// the same in every process. Other bytes stay as they are: two names differing in the case of an
// accented letter are different names.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Cuts a path at its backslashes, ignoring those at either end: "\A\B\" gives A and B. An empty
// part inside, as in "A\\B", or one that is too long fails, and parts may then hold the pieces
// found so far. An empty path is valid and means the root.
bool splitKey(const std::string &key, std::vector<std::string> *parts)
{
    parts->clear();
    size_t b = 0, e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    while (e > b && key[e - 1] == '\\')
        --e;
    if (b == e)
        return true; // the root itself
    size_t start = b;
    // i runs up to e itself, so the end of the path closes the last part as a backslash would.
    for (size_t i = b; i <= e; ++i) {
        if (i == e || key[i] == '\\') {
            if (i == start || i - start > kMaxKeyPart)
                return false;
            parts->push_back(key.substr(start, i - start));
            start = i + 1;
        }
    }
    return true;
}

// Writes s so that words() reads back the same bytes. Line breaks must be escaped because parse()
// cuts the file into lines before it looks at quotes. Bytes from 0x80 up pass unchanged, which
// keeps UTF-8 readable.
void quote(std::string &out, const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // unsigned matters: as a signed char, a byte from 0x80 up would be negative, count as a
    // control character and give a negative index into hex.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits one line into words: bare words, or quoted texts with escapes. False on bad syntax.
bool words(const std::string &line, std::vector<std::string> *out)
{
    out->clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        // A bare word runs to the next space and knows no escapes. Only a quoted word can be
        // empty, which is how an empty value name or empty data is stored.
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ')
                w += line[i++];
            out->push_back(std::move(w));
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                w += c;
                continue;
            }
            if (i >= line.size())
                return false;
            c = line[i++];
            switch (c) {
            case '"': w += '"'; break;
            case '\\': w += '\\'; break;
            case 'n': w += '\n'; break;
            case 'r': w += '\r'; break;
            case 't': w += '\t'; break;
            case 'x': {
                // Both digits must lie inside the line. "\x41" then gives 4 * 16 + 1 = 65, the
                // letter A.
                if (i + 2 > line.size())
                    return false;
                const int h = hexDigit(line[i]), l = hexDigit(line[i + 1]);
                if (h < 0 || l < 0)
                    return false;
                w += static_cast<char>(h * 16 + l);
                i += 2;
                break;
            }
            default: return false;
            }
        }
        // A closing quote must end the word: "a"b is rejected rather than read as two words.
        if (!closed || (i < line.size() && line[i] != ' '))
            return false;
        out->push_back(std::move(w));
    }
    return true;
}

std::string errnoText(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

// Stores the number as four bytes, lowest first, whatever the machine's byte order: 258 becomes 02
// 01 00 00.
RegValue RegValue::number(uint32_t n)
{
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return {REG_DWORD, d};
}

// The inverse of number(), going from the highest byte down: 02 01 00 00 gives 0, 0, 1, then 1 *
// 256 + 2 = 258. Data of any other length gives 0, and the type is not looked at.
uint32_t RegValue::toNumber() const
{
    if (data.size() != 4)
        return 0;
    uint32_t n = 0;
    // Without the cast a byte from 0x80 up could be sign-extended and set all the higher bits of
    // n.
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(data[i]);
    return n;
}

const char *regResultText(RegResult r)
{
    switch (r) {
    case RegResult::Ok: return "ok";
    case RegResult::NotFound: return "not found";
    case RegResult::BadRoot: return "not a registry root";
    case RegResult::BadName: return "bad key or value name";
    case RegResult::HasSubKeys: return "the key has sub-keys";
    case RegResult::Damaged: return "the registry file is damaged";
    case RegResult::IoError: return "the registry file cannot be read or written";
    }
    return "?";
}

// The whole file in memory. Keys are ordered by their lower-cased path, so a parent comes
// before its children and the children of a key form one run of the map.
struct Registry::Store {
    // The names here keep the spelling they were created with; only the map's id is lower-cased.
    // Values stay in the order they were added, which is also their order in the file.
    struct Key {
        std::string root;               // root name
        std::vector<std::string> parts; // as created
        std::vector<std::pair<std::string, RegValue>> values;

        // Compares names without regard to ASCII case. The pointer goes into the vector, so adding
        // or removing a value may invalidate it.
        std::pair<std::string, RegValue> *find(const std::string &name)
        {
            const std::string l = lower(name);
            for (auto &v : values)
                if (lower(v.first) == l)
                    return &v;
            return nullptr;
        }

        // Replacing a value keeps the spelling of its existing name: setting "PATH" over "Path"
        // changes the data only.
        void set(const std::string &name, const RegValue &value)
        {
            if (auto *v = find(name))
                v->second = value;
            else
                values.emplace_back(name, value);
        }
    };
    std::map<std::string, Key> keys;

    // The map id of the first n parts: for HKEY_USERS with parts Soft and Ab, n = 1 gives
    // HKEY_USERS\soft and n = 2 gives HKEY_USERS\soft\ab. Ids are unambiguous because no part may
    // contain a backslash.
    static std::string id(const char *root, const std::vector<std::string> &parts, size_t n)
    {
        std::string s = root;
        for (size_t i = 0; i < n; ++i)
            s += '\\' + lower(parts[i]);
        return s;
    }

    Key *find(const char *root, const std::vector<std::string> &parts)
    {
        // This may add a root entry even during a read. That has no effect on the file, as
        // serialize() leaves out roots without values.
        if (parts.empty()) // roots always exist
            return &ensure(root, parts);
        auto it = keys.find(id(root, parts, parts.size()));
        return it == keys.end() ? nullptr : &it->second;
    }

    // Returns the key, creating it and each missing ancestor, so a key in the map always has its
    // whole chain of parents there. Keys that exist keep their spelling. References stay valid
    // while other keys are added, because std::map does not move its nodes; parse() relies on this
    // for its current key.
    Key &ensure(const char *root, const std::vector<std::string> &parts)
    {
        Key *k = nullptr;
        // n = 0 is the root itself, so the loop runs at least once and k is set.
        for (size_t n = 0; n <= parts.size(); ++n) {
            auto [it, added] = keys.try_emplace(id(root, parts, n));
            k = &it->second;
            if (added) {
                k->root = root;
                k->parts.assign(parts.begin(), parts.begin() + static_cast<long>(n));
            }
        }
        return *k;
    }

    // Iterators over the keys strictly below `key` (whose id is `kid`).
    auto below(const std::string &kid)
    {
        // The closing backslash keeps siblings out: below "a" come "a\x" and "a\x\y", but not
        // "ab". The search starts from the prefix, not from the key's successor, because an id
        // such as "a b" sorts between "a" and "a\x".
        const std::string prefix = kid + '\\';
        auto b = keys.lower_bound(prefix);
        auto e = b;
        while (e != keys.end() && e->first.compare(0, prefix.size(), prefix) == 0)
            ++e;
        return std::make_pair(b, e);
    }

    // Removes the key of id `kid` with everything below it; false when there is no such key.
    bool eraseTree(const std::string &kid)
    {
        if (!keys.count(kid))
            return false;
        auto [b, e] = below(kid);
        keys.erase(b, e);
        keys.erase(kid);
        return true;
    }

    // Fills the store from the file's text and stops at the first line it does not understand,
    // with the reason in why. Being strict matters: a line skipped here would be lost at the next
    // write, which replaces the whole file.
    bool parse(const std::string &text, std::string *why)
    {
        size_t pos = 0;
        int lineNo = 0;
        Key *current = nullptr;
        std::vector<std::string> w;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            // serialize() ends each line with a newline, so a last line without one means the text
            // was cut short.
            if (nl == std::string::npos) {
                *why = "line " + std::to_string(lineNo + 1) + " is not complete";
                return false;
            }
            const std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            ++lineNo;
            const std::string where = "line " + std::to_string(lineNo);
            if (lineNo == 1) {
                if (line != kMagic) {
                    *why = "not a registry file (first line)";
                    return false;
                }
                continue;
            }
            if (line.empty())
                continue;
            if (!words(line, &w) || w.empty()) {
                *why = where + ": bad syntax";
                return false;
            }
            if (w[0] == "key") {
                const char *root = nullptr;
                for (const Root &r : kRoots)
                    if (w.size() >= 2 && w[1] == r.name)
                        root = r.name;
                // A root is found only when there are at least two words, which is what makes
                // begin() + 2 below valid.
                if (!root) {
                    *why = where + ": unknown root";
                    return false;
                }
                std::vector<std::string> parts(w.begin() + 2, w.end());
                // Such a part would break the ids: a backslash in a name would make the key look
                // like one a level deeper.
                for (const std::string &p : parts)
                    if (p.empty() || p.find('\\') != std::string::npos) {
                        *why = where + ": bad key name";
                        return false;
                    }
                current = &ensure(root, parts);
            } else if (w[0] == "value" && w.size() == 4 && current) {
                RegValue v;
                if (w[2] == "sz") {
                    v = RegValue::text(w[3]);
                } else if (w[2] == "dword") {
                    char *end = nullptr;
                    // strtoul sets errno on overflow but does not clear it on success, so an old
                    // error has to be removed first. The range check is separate because unsigned
                    // long can be wider than 32 bits, where 4294967296 would convert without an
                    // error.
                    errno = 0;
                    const unsigned long n = std::strtoul(w[3].c_str(), &end, 10);
                    if (errno || *end || w[3].empty() || n > 0xffffffffUL) {
                        *why = where + ": bad number";
                        return false;
                    }
                    v = RegValue::number(static_cast<uint32_t>(n));
                } else if (w[2].rfind("hex", 0) == 0 && w[2].size() > 3) {
                    // The type number follows "hex" in decimal: "hex3 0aff" is type 3 with the two
                    // bytes 0a and ff.
                    v.type = static_cast<uint32_t>(std::strtoul(w[2].c_str() + 3, nullptr, 10));
                    if (w[3].size() % 2) {
                        *why = where + ": bad bytes";
                        return false;
                    }
                    for (size_t i = 0; i < w[3].size(); i += 2) {
                        const int h = hexDigit(w[3][i]), l = hexDigit(w[3][i + 1]);
                        if (h < 0 || l < 0) {
                            *why = where + ": bad bytes";
                            return false;
                        }
                        v.data += static_cast<char>(h * 16 + l);
                    }
                } else {
                    *why = where + ": unknown value type";
                    return false;
                }
                // find() ignores case, so "Name" and "name" under one key count as the same value.
                if (current->find(w[1])) {
                    *why = where + ": value named twice";
                    return false;
                }
                current->values.emplace_back(w[1], std::move(v));
            } else {
                *why = where + ": not a key or value line";
                return false;
            }
        }
        return true;
    }

    // Writes the map in id order, so the same content with the same spellings and value order
    // gives the same text. A key without values still gets its line, otherwise it would be gone
    // after the next read.
    std::string serialize() const
    {
        static const char hex[] = "0123456789abcdef";
        std::string out = std::string(kMagic) + "\n";
        for (const auto &[id, k] : keys) {
            // Roots exist without being stored, so one is written only when it holds values.
            if (k.parts.empty() && k.values.empty())
                continue;
            out += "key ";
            out += k.root;
            for (const std::string &p : k.parts) {
                out += ' ';
                quote(out, p);
            }
            out += '\n';
            for (const auto &[name, v] : k.values) {
                out += "value ";
                quote(out, name);
                if (v.type == REG_SZ) {
                    out += " sz ";
                    quote(out, v.data);
                } else if (v.type == REG_DWORD && v.data.size() == 4) {
                    out += " dword " + std::to_string(v.toNumber());
                } else {
                    // Also takes a REG_DWORD whose data is not four bytes long, so its type and
                    // bytes survive unchanged.
                    out += " hex" + std::to_string(v.type) + ' ';
                    for (unsigned char c : v.data) {
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    }
                    // The quotes stand for an empty fourth word; without them parse() would count
                    // three words and refuse the line.
                    if (v.data.empty())
                        out += "\"\"";
                }
                out += '\n';
            }
        }
        return out;
    }
};

std::string Registry::defaultPath()
{
    std::string base;
    // A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_CONFIG_HOME,
    // the base is /home/u/.config.
    if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/Korvane/registry";
}

Registry::Registry() : m_path(defaultPath()) {}
Registry::Registry(std::string path) : m_path(std::move(path)) {}

bool Registry::validRoot(uint32_t root) { return rootName(root) != nullptr; }

// Records the explanation and passes the code through, so a caller can fail and return in one
// statement.
RegResult Registry::fail(RegResult r, std::string why)
{
    m_lastError = std::move(why);
    return r;
}

namespace {

// Creates dir with its missing parents, outermost first: for "/a/b" without "/a", the call for
// "/a" makes that folder before "/a/b" is made. slash > 0 ends the recursion below the file
// system's root. An empty dir counts as present.
bool makeFolders(const std::string &dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash)))
        return false;
    // Another process may create the folder between the stat above and this call; EEXIST is then
    // no failure.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Closes its descriptor on each way out of the scope. For the lock file, closing is also what
// releases the lock.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// write() may take only part of the data or be interrupted by a signal, so this continues from
// what was accepted until nothing is left.
bool writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Runs f(store) under the lock; when `write` and f returned Ok, stores the result.
template <class F> RegResult Registry::locked(bool write, F &&f)
{
    // Results such as NotFound that come from f set no text, so clearing here keeps an older
    // message from being taken for theirs.
    m_lastError.clear();
    const auto slash = m_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : m_path.substr(0, slash);
    if (!makeFolders(dir))
        return fail(RegResult::IoError, errnoText("cannot create the folder", dir));

    // The lock sits on a file of its own because the registry file is replaced by rename: a lock
    // on the old file would not hold off a process that opens the new one. O_CLOEXEC keeps a
    // started program from inheriting the descriptor and holding the lock on.
    Fd lock;
    const std::string lockPath = m_path + ".lock";
    lock.fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock.fd < 0)
        return fail(RegResult::IoError, errnoText("cannot open", lockPath));
    // Readers share the lock and a writer has it alone, from before the read until after the
    // rename, so no change made by another writer in between is overwritten. The call waits for as
    // long as it takes.
    while (::flock(lock.fd, write ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR)
            return fail(RegResult::IoError, errnoText("cannot lock", lockPath));
    }

    Store store;
    {
        Fd in;
        in.fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that does not exist yet is an empty registry, as is one of zero length.
        if (in.fd < 0 && errno != ENOENT)
            return fail(RegResult::IoError, errnoText("cannot open", m_path));
        if (in.fd >= 0) {
            std::string text;
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(in.fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(RegResult::IoError, errnoText("cannot read", m_path));
                if (n == 0)
                    break;
                text.append(buf, static_cast<size_t>(n));
            }
            std::string why;
            if (!text.empty() && !store.parse(text, &why))
                return fail(RegResult::Damaged, m_path + ": " + why);
        }
    }

    // When f does not return Ok, its changes vanish with the store and the file is not touched.
    const RegResult r = f(store);
    if (!write || r != RegResult::Ok)
        return r;

    // The new file is made in the same folder because rename() cannot cross file systems. mkostemp
    // replaces the X's in tmp with the name it chose.
    std::string tmp = dir + "/.registry.XXXXXX";
    Fd out;
    out.fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out.fd < 0)
        return fail(RegResult::IoError, errnoText("cannot create a file in", dir));
    const std::string text = store.serialize();
    // fsync comes before the rename so that the registry's name is not given to data that has not
    // reached the disk.
    if (!writeAll(out.fd, text) || ::fsync(out.fd) != 0) {
        // The message is built before unlink, which could change errno.
        const std::string why = errnoText("cannot write", tmp);
        ::unlink(tmp.c_str());
        return fail(RegResult::IoError, why);
    }
    // The replacement is atomic: whoever opens the path gets the complete old file or the complete
    // new one.
    if (::rename(tmp.c_str(), m_path.c_str()) != 0) {
        const std::string why = errnoText("cannot replace", m_path);
        ::unlink(tmp.c_str());
        return fail(RegResult::IoError, why);
    }
    return RegResult::Ok;
}

// The check shared by all operations, made before any file is touched. rn receives a pointer to a
// constant name, valid for the whole run. keyRequired refuses an empty path, so the deleting
// operations cannot be aimed at a root.
RegResult Registry::address(uint32_t root, const std::string &key, bool keyRequired, const char **rn,
                            std::vector<std::string> *parts)
{
    *rn = rootName(root);
    if (!*rn)
        return fail(RegResult::BadRoot, "unknown root");
    if (!splitKey(key, parts) || (keyRequired && parts->empty()))
        return fail(RegResult::BadName, "bad key path: " + key);
    return RegResult::Ok;
}

RegResult Registry::createKey(uint32_t root, const std::string &key)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    // A key that already exists is also Ok; its values stay.
    return locked(true, [&](Store &s) {
        s.ensure(rn, parts);
        return RegResult::Ok;
    });
}

RegResult Registry::keyExists(uint32_t root, const std::string &key)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    // An empty path names the root, which find() always supplies, so the answer is then Ok
    // whenever the file can be read.
    return locked(false, [&](Store &s) { return s.find(rn, parts) ? RegResult::Ok : RegResult::NotFound; });
}

RegResult Registry::setValue(uint32_t root, const std::string &key, const std::string &name, const RegValue &value)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(true, [&](Store &s) {
        // Missing keys on the path are created along with the value.
        s.ensure(rn, parts).set(name, value);
        return RegResult::Ok;
    });
}

RegResult Registry::queryValue(uint32_t root, const std::string &key, const std::string &name, RegValue *out)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(false, [&](Store &s) {
        Store::Key *k = s.find(rn, parts);
        if (!k)
            return RegResult::NotFound;
        auto *v = k->find(name);
        if (!v)
            return RegResult::NotFound;
        *out = v->second;
        return RegResult::Ok;
    });
}

RegResult Registry::deleteValue(uint32_t root, const std::string &key, const std::string &name)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(true, [&](Store &s) {
        Store::Key *k = s.find(rn, parts);
        auto *v = k ? k->find(name) : nullptr;
        if (!v)
            return RegResult::NotFound;
        // v is a pointer into the vector; its distance from data() is the index that erase needs
        // as an iterator.
        k->values.erase(k->values.begin() + (v - k->values.data()));
        return RegResult::Ok;
    });
}

// Removes one key with its values, but only if it has no keys below it; deleteTree() is the call
// that takes those along.
RegResult Registry::deleteKey(uint32_t root, const std::string &key)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, true, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(true, [&](Store &s) {
        const std::string id = Store::id(rn, parts, parts.size());
        auto it = s.keys.find(id);
        if (it == s.keys.end())
            return RegResult::NotFound;
        // below() changes nothing in the map, so it remains valid for the erase.
        auto [b, e] = s.below(id);
        if (b != e)
            return RegResult::HasSubKeys;
        s.keys.erase(it);
        return RegResult::Ok;
    });
}

RegResult Registry::deleteTree(uint32_t root, const std::string &key)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, true, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(true, [&](Store &s) {
        return s.eraseTree(Store::id(rn, parts, parts.size())) ? RegResult::Ok : RegResult::NotFound;
    });
}

// Carries out a list of changes as one write: other processes see none of them or all. The order
// counts: deleting a tree and then setting a value in it leaves just that value's key and its
// parents, the reverse leaves nothing of the tree.
RegResult Registry::apply(const std::vector<RegChange> &changes)
{
    struct Checked {
        const char *root;
        std::vector<std::string> parts;
    };
    // All addresses are checked before the lock is taken, so one bad entry refuses the whole list
    // with the file unchanged. Only DeleteTree insists on a key; a value may be set on a root.
    std::vector<Checked> checked;
    for (const RegChange &c : changes) {
        Checked k{nullptr, {}};
        if (const RegResult r = address(c.root, c.key, c.kind == RegChange::DeleteTree, &k.root, &k.parts);
            r != RegResult::Ok)
            return r;
        checked.push_back(std::move(k));
    }
    return locked(true, [&](Store &s) {
        for (size_t i = 0; i < changes.size(); ++i) {
            const RegChange &c = changes[i];
            const Checked &k = checked[i];
            if (c.kind == RegChange::SetValue) {
                s.ensure(k.root, k.parts).set(c.name, c.value);
            } else {
                // The result is ignored on purpose: deleting a tree that does not exist is no
                // error here, unlike in deleteTree().
                s.eraseTree(Store::id(k.root, k.parts, k.parts.size()));
            }
        }
        return RegResult::Ok;
    });
}

RegResult Registry::subKeys(uint32_t root, const std::string &key, std::vector<std::string> *out)
{
    const char *rn = nullptr;
    std::vector<std::string> parts;
    if (const RegResult r = address(root, key, false, &rn, &parts); r != RegResult::Ok)
        return r;
    return locked(false, [&](Store &s) {
        if (!s.find(rn, parts))
            return RegResult::NotFound;
        // Cleared only once the key is found, so after NotFound or a failure out still holds what
        // the caller put there.
        out->clear();
        auto [b, e] = s.below(Store::id(rn, parts, parts.size()));
        // The run holds all depths, and the part count picks the direct children. With A\B, A\B\C
        // and A\D below A (one part), the sizes are 2, 3 and 2, giving B and D, in the spelling
        // they were created with.
        for (auto it = b; it != e; ++it)
            if (it->second.parts.size() == parts.size() + 1)
                out->push_back(it->second.parts.back());
        return RegResult::Ok;
    });
}

} // namespace platform
