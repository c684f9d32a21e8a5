// Helpers for the scan tests: an in-memory sink, a progress that records what it was told,
// and small builders of fixture trees (with fd-based removal, for trees deeper than PATH_MAX).
#pragma once

#include "core/common/Progress.h"
#include "core/drives/ScanSink.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::test {

class MemorySink final : public ScanSink {
public:
    std::int32_t add(const ScanRecord &r) override
    {
        if (failAt > 0 && int(records.size()) + 1 == failAt)
            throw std::runtime_error("disk full");
        records.push_back(r);
        if (onAdd)
            onAdd(int(records.size()));
        return std::int32_t(records.size()); // FicIDs count from 1, in insert order
    }
    const ScanRecord *find(const QString &name) const
    {
        for (const auto &r : records)
            if (r.shortName == name)
                return &r;
        return nullptr;
    }
    std::int32_t idOf(const QString &name) const
    {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].shortName == name)
                return std::int32_t(i + 1);
        return -1;
    }
    std::vector<ScanRecord> records;
    int failAt = 0;
    std::function<void(int count)> onAdd;
};

class RecordingProgress final : public Progress {
public:
    void status(const QString &text) override { statuses << text; }
    void percent(int value) override { percents << value; }
    void yield() override
    {
        ++yields;
        if (onYield)
            onYield(yields);
    }
    QStringList statuses;
    QList<int> percents;
    int yields = 0;
    std::function<void(int)> onYield;
};

// Names of a folder in the order the file system lists them, "." and ".." included.
std::vector<std::string> listingOrder(const QByteArray &folder);

void writeFile(const QByteArray &path, const QByteArray &content, std::int64_t mtime = 0);
void makeFolder(const QByteArray &path);
// Removes a tree of any depth, descriptor by descriptor.
void removeTree(const QByteArray &path);

} // namespace korvane::test
