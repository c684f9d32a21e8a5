// Registry: the per-user hierarchical store that program registrations and file-type
// associations are written to.
//
// Four roots, named by their 32-bit values; under each, keys with sub-keys, every key with
// an optional default value ("" names it) and named values. Key and value names match
// without regard to ASCII case and keep the case they were created with.
//
// The whole store is one text file (defaultPath()). Every operation is complete in itself:
// it takes an advisory lock on a companion ".lock" file, reads the file, changes it and
// writes it back through a temporary file in the same folder and a rename, so readers never
// see half a file and two processes writing at once lose nothing. A file that cannot be
// read back is reported as Damaged and is never overwritten by a later write.
//
// A Registry object holds only the path: it may be created and destroyed freely, and any
// number of objects (in any number of processes) may use the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum RegRoot : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
};

enum RegType : uint32_t {
    REG_SZ = 1,     // text, UTF-8, without its terminating NUL
    REG_BINARY = 3, // bytes as they are
    REG_DWORD = 4,  // 32-bit number, four bytes, least significant first
};

struct RegValue {
    uint32_t type = REG_SZ;
    std::string data;

    static RegValue text(std::string s) { return {REG_SZ, std::move(s)}; }
    static RegValue number(uint32_t n);
    // The number of a REG_DWORD value (0 when the data is not four bytes).
    uint32_t toNumber() const;
    bool operator==(const RegValue &) const = default;
};

// One change of a batch (Registry::apply).
struct RegChange {
    enum Kind { SetValue, DeleteTree } kind = SetValue;
    uint32_t root = HKEY_CLASSES_ROOT;
    std::string key;
    std::string name; // SetValue only
    RegValue value;   // SetValue only
};

enum class RegResult {
    Ok,
    NotFound,   // the key or value does not exist
    BadRoot,    // not one of the four roots
    BadName,    // empty key path part, or a name the file cannot hold
    HasSubKeys, // deleteKey of a key that still has sub-keys
    Damaged,    // the file exists but is not a registry file we can read
    IoError,    // the folder or file cannot be created, locked, read or written
};

const char *regResultText(RegResult r);

class Registry {
public:
    // $XDG_CONFIG_HOME/Korvane/registry (~/.config when the variable is unset or empty).
    static std::string defaultPath();

    Registry();
    explicit Registry(std::string path);

    const std::string &path() const { return m_path; }
    // What went wrong in the last failed call of this object ("" after a success).
    const std::string &lastError() const { return m_lastError; }

    static bool validRoot(uint32_t root);

    // Keys are backslash-separated paths below a root; leading and trailing backslashes are
    // ignored, an empty part in the middle is BadName. createKey makes every missing level.
    RegResult createKey(uint32_t root, const std::string &key);
    RegResult keyExists(uint32_t root, const std::string &key);
    // Creates the key (all levels) when missing, then writes the value.
    RegResult setValue(uint32_t root, const std::string &key, const std::string &name, const RegValue &value);
    RegResult queryValue(uint32_t root, const std::string &key, const std::string &name, RegValue *out);
    RegResult deleteValue(uint32_t root, const std::string &key, const std::string &name);
    // Deletes a key without sub-keys (its values go with it).
    RegResult deleteKey(uint32_t root, const std::string &key);
    // Deletes a key and everything below it.
    RegResult deleteTree(uint32_t root, const std::string &key);
    // Every change in one locked read-modify-write: all of them are stored or none.
    // Deleting a key that is not there is not an error here.
    RegResult apply(const std::vector<RegChange> &changes);
    // Names of the direct sub-keys, in name order.
    RegResult subKeys(uint32_t root, const std::string &key, std::vector<std::string> *out);

private:
    struct Store;
    template <class F> RegResult locked(bool write, F &&f);
    RegResult fail(RegResult r, std::string why);
    // The root's name and the key's levels; a failure for an unknown root or a bad path
    // (or an empty one when `keyRequired`).
    RegResult address(uint32_t root, const std::string &key, bool keyRequired, const char **rn,
                      std::vector<std::string> *parts);

    std::string m_path;
    std::string m_lastError;
};

} // namespace platform
