#pragma once

#include "platform/parallel.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class QListWidget;
class QPoint;

// What a user calls up on the three result lists: several rows selected, names copied,
// a context menu, a find window that filters the lists as one types, and readable C++
// names. It adds nothing to the dialog's tree: the menus and the find window are windows
// of their own, and filtering only hides rows, so the items stay as Compare made them.
class ResultListActions : public QObject
{
    Q_OBJECT

public:
    ResultListActions(QWidget *dialog, QListWidget *firstOnly, QListWidget *secondOnly,
                      QListWidget *common);
    ~ResultListActions() override;

    // Compare refilled the lists with these names: the common list holds both, in order.
    void namesShown(const QStringList &firstOnly, const QStringList &secondOnly);

    enum class Rows { Selected, All };
    enum class Form { Raw, Readable };
    // The names of the rows of list that are shown (not hidden by a find), in list order;
    // readable forms only once they are worked out.
    QStringList shownNames(const QListWidget *list, Rows rows, Form form = Form::Raw) const;
    // Puts those names on the clipboard, one a line; nothing when there are none. Readable
    // forms not yet worked out are copied once they are.
    void copy(const QListWidget *list, Rows rows, Form form = Form::Raw);
    // Selects every shown row of list, and no hidden one.
    void selectShown(QListWidget *list);

    // The find window: opened, or raised when open; its text filters the lists.
    void openFind();
    QWidget *findWindow() const;
    void setFindText(const QString &text);

    // Whether the lists draw mangled names in their readable form. The forms are worked out
    // when first asked for after each Compare, on a thread of the shared pool.
    void setReadableShown(bool shown);
    bool readableShown() const { return m_readableShown; }
    // Whether the readable forms of the names the lists hold are worked out.
    bool readableReady() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Source;
    struct Readable;
    struct PendingCopy;

    QListWidget *listOf(const QObject *watched) const;
    int indexOf(const QListWidget *list) const;
    std::vector<int> shownRows(const QListWidget *list, Rows rows) const;
    QStringList namesAt(const QListWidget *list, const std::vector<int> &rows, Form form) const;
    void namesChanged();
    void showMenu(QListWidget *list, const QPoint &globalPos);
    void refreshNames() const;
    void applyFilter();
    void clearFilter();
    void startReadable();
    void readableWorkedOut();
    void showReadableForms();

    QWidget *m_dialog;
    QListWidget *m_lists[3];
    // What the lists hold, read from them again when something else changed them.
    mutable std::unique_ptr<Source> m_source;
    mutable bool m_stale = true;
    std::shared_ptr<Readable> m_readable;
    PoolTask m_readableJob; // outside Readable, which the job holds
    bool m_readableShown = false;
    std::unique_ptr<PendingCopy> m_pendingCopy; // readable names asked for before they were ready
    std::unique_ptr<QWidget> m_findWindow;
    QString m_findText;
    std::vector<char> m_hidden[3]; // which rows this filter hides, row by row
};
