// BrowserTreeModel: the tree of the browser, root "Volumes", volumes and folders.
//
// Nodes are owned by the model and found by key in constant time. Only what has been loaded
// is held; the window loads one level of folders ahead of what the user expanded. Indexes
// handed out stay valid until the node or an ancestor is removed.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <memory>
#include <vector>

namespace korvane {

class BrowserTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int PictureRole = Qt::UserRole + 2;

    explicit BrowserTreeModel(QObject *parent = nullptr);
    ~BrowserTreeModel() override;

    void clear();
    // Adds a node under `parent` (invalid: top level) before `beforeRow` (-1: last).
    QModelIndex addNode(const QModelIndex &parent, int beforeRow, const QString &key, const QString &text, int picture,
                        int selectedPicture);
    // Removes the node of `key` with everything below it; false when there is none.
    bool removeNode(const QString &key);

    QModelIndex indexOf(const QString &key) const;
    QString keyOf(const QModelIndex &index) const;
    QString textOf(const QModelIndex &index) const;
    // Changes the text of the node of `key` in place; false when there is none.
    bool setText(const QString &key, const QString &text);
    int pictureOf(const QModelIndex &index) const;
    bool loadedMark(const QModelIndex &index) const;
    void setLoadedMark(const QModelIndex &index);
    int nodeCount() const { return static_cast<int>(m_byKey.size()); }

    // The selected node shows its selected picture; the drop-highlighted one is marked.
    void setSelectedKey(const QString &key);
    void setDropHighlightKey(const QString &key);
    QString dropHighlightKey() const { return m_dropKey; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    struct Node; // defined in the source

private:
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *n) const;
    void forget(Node *n);
    void touch(const QString &key);

    std::unique_ptr<Node> m_root; // invisible holder of the top level
    QHash<QString, Node *> m_byKey;
    QString m_selectedKey, m_dropKey;
};

} // namespace korvane
