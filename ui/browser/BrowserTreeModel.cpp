/*
 * Serves a tree of owned nodes to Qt views and finds any node by key through a hash. Each index
 * carries its Node pointer, so data, parent and the lookups go straight to the node without a
 * search. addNode and removeNode keep three things in step: the child vectors, the cached row
 * numbers and m_byKey. The selection and the drop highlight are held as keys rather than in the
 * nodes, and data compares against them when a view asks.
 */
#include "ui/browser/BrowserTreeModel.h"

#include "ui/common/BrowserIcons.h"

#include <QApplication>
#include <QPalette>

namespace korvane {

struct BrowserTreeModel::Node {
    QString key, text;
    int picture = 0, selectedPicture = 0;
    bool loaded = false;
    Node *parent = nullptr;
    int row = 0; // position among the siblings, kept up to date on insert and remove
    std::vector<std::unique_ptr<Node>> children;
};

namespace {
// Rewrites the cached rows from the first changed position on, since siblings before it keep
// theirs. After row 2 of 5 is removed, the old rows 3 and 4 become 2 and 3.
void renumber(std::vector<std::unique_ptr<BrowserTreeModel::Node>> &v, size_t from)
{
    for (size_t i = from; i < v.size(); ++i)
        v[i]->row = static_cast<int>(i);
}
} // namespace

BrowserTreeModel::BrowserTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {}

BrowserTreeModel::~BrowserTreeModel() = default;

void BrowserTreeModel::clear()
{
    beginResetModel();
    // Frees all nodes but the root holder, which stays for the model's whole life. The hash is
    // emptied within the same reset, as its pointers now lead nowhere.
    m_root->children.clear();
    m_byKey.clear();
    m_selectedKey.clear();
    m_dropKey.clear();
    endResetModel();
}

QModelIndex BrowserTreeModel::addNode(const QModelIndex &parent, int beforeRow, const QString &key, const QString &text,
                                      int picture, int selectedPicture)
{
    Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    const int count = static_cast<int>(p->children.size());
    // Whatever lies outside 0..count is appended: with 3 children, -1 and 7 both give row 3.
    const int row = beforeRow < 0 || beforeRow > count ? count : beforeRow;
    auto n = std::make_unique<Node>();
    n->key = key;
    n->text = text;
    n->picture = picture;
    n->selectedPicture = selectedPicture;
    n->parent = p;
    Node *raw = n.get();
    beginInsertRows(parent.isValid() ? parent : QModelIndex(), row, row);
    p->children.insert(p->children.begin() + row, std::move(n));
    renumber(p->children, static_cast<size_t>(row));
    // A key that is already present now leads to the new node; the older one stays in the tree but
    // is no longer found by key.
    m_byKey.insert(key, raw);
    endInsertRows();
    return createIndex(row, 0, raw);
}

// Takes the keys of a whole subtree out of the hash, children first. An entry is erased only while
// it points to this very node, because a later node with the same key may have taken it over.
void BrowserTreeModel::forget(Node *n)
{
    for (auto &c : n->children)
        forget(c.get());
    auto it = m_byKey.find(n->key);
    if (it != m_byKey.end() && *it == n)
        m_byKey.erase(it);
}

bool BrowserTreeModel::removeNode(const QString &key)
{
    Node *n = m_byKey.value(key);
    if (!n)
        return false;
    Node *p = n->parent;
    const int row = n->row;
    beginRemoveRows(indexOfNode(p), row, row);
    // Has to come before the erase, which destroys n and everything below it.
    forget(n);
    p->children.erase(p->children.begin() + row);
    renumber(p->children, static_cast<size_t>(row));
    endRemoveRows();
    return true;
}

BrowserTreeModel::Node *BrowserTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex BrowserTreeModel::indexOfNode(const Node *n) const
{
    if (!n || n == m_root.get())
        return {};
    return createIndex(n->row, 0, const_cast<Node *>(n));
}

QModelIndex BrowserTreeModel::indexOf(const QString &key) const { return indexOfNode(m_byKey.value(key)); }

QString BrowserTreeModel::keyOf(const QModelIndex &index) const
{
    const Node *n = nodeOf(index);
    return n ? n->key : QString();
}

QString BrowserTreeModel::textOf(const QModelIndex &index) const
{
    const Node *n = nodeOf(index);
    return n ? n->text : QString();
}

bool BrowserTreeModel::setText(const QString &key, const QString &text)
{
    Node *n = m_byKey.value(key);
    if (!n)
        return false;
    n->text = text;
    const QModelIndex i = indexOfNode(n);
    emit dataChanged(i, i);
    return true;
}

int BrowserTreeModel::pictureOf(const QModelIndex &index) const
{
    const Node *n = nodeOf(index);
    return n ? n->picture : 0;
}

bool BrowserTreeModel::loadedMark(const QModelIndex &index) const
{
    const Node *n = nodeOf(index);
    return n && n->loaded;
}

void BrowserTreeModel::setLoadedMark(const QModelIndex &index)
{
    if (Node *n = nodeOf(index))
        n->loaded = true;
}

void BrowserTreeModel::touch(const QString &key)
{
    const QModelIndex i = indexOf(key);
    if (i.isValid())
        emit dataChanged(i, i);
}

void BrowserTreeModel::setSelectedKey(const QString &key)
{
    if (key == m_selectedKey)
        return;
    // Both rows need repainting, the one that loses its selected picture and the one that gains
    // it, so the old key is kept. touch does nothing for a key without a node.
    const QString old = m_selectedKey;
    m_selectedKey = key;
    touch(old);
    touch(key);
}

void BrowserTreeModel::setDropHighlightKey(const QString &key)
{
    if (key == m_dropKey)
        return;
    const QString old = m_dropKey;
    m_dropKey = key;
    touch(old);
    touch(key);
}

QModelIndex BrowserTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex BrowserTreeModel::parent(const QModelIndex &child) const
{
    const Node *n = nodeOf(child);
    return n ? indexOfNode(n->parent) : QModelIndex();
}

int BrowserTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children. An invalid parent has column -1 and passes, which gives the top
    // level.
    if (parent.column() > 0)
        return 0;
    const Node *p = parent.isValid() ? nodeOf(parent) : m_root.get();
    return static_cast<int>(p->children.size());
}

int BrowserTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant BrowserTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *n = nodeOf(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole: return n->text;
    case Qt::DecorationRole: return pictureIcon(n->key == m_selectedKey ? n->selectedPicture : n->picture);
    case Qt::BackgroundRole:
        // Without the empty test, a node with an empty key would be marked whenever no highlight
        // is set.
        if (!m_dropKey.isEmpty() && n->key == m_dropKey)
            return QApplication::palette().highlight();
        return {};
    case Qt::ForegroundRole:
        if (!m_dropKey.isEmpty() && n->key == m_dropKey)
            return QApplication::palette().highlightedText();
        return {};
    case KeyRole: return n->key;
    case PictureRole: return n->picture;
    default: return {};
    }
}

} // namespace korvane
