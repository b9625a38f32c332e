#include "gui/resultlistactions.h"

#include "gui/exporttooltips.h"
#include "gui/namefinder.h"
#include "gui/readablenames.h"
#include "gui/resultlist.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QWindow>

// The names each list holds, and what finding needs of them. The common list is searched
// on its own only when it is not the other two end to end, as Compare fills it.
struct ResultListActions::Source
{
    // In the order of m_lists: first only, second only, common. The third stays empty while
    // commonIsBoth is set, so that its names are neither kept nor searched twice.
    QStringList names[3];
    bool commonIsBoth = false;
    bool finders = false; // whether the finders below are made
    NameFinder finder[3];
};

// The readable forms of what the lists hold, worked out on a thread of the shared pool,
// for the names of one Compare; the common list's are the other two's when its names are.
struct ResultListActions::Readable
{
    // Set by namesChanged on the window's thread while the job reads it, hence atomic.
    std::atomic<bool> cancelled{false};
    bool ready = false; // the forms below are complete; read on the window's thread only then
    bool commonIsBoth = false;
    ReadableForms forms[3];
};

// A copy of readable names asked for before the forms were ready. The rows are those shown when
// the user asked, so selecting others meanwhile does not alter it. A newer copy replaces it, and a
// change of names drops it, as its row numbers would then mean other names.
struct ResultListActions::PendingCopy
{
    const QListWidget *list;
    std::vector<int> rows;
};

ResultListActions::ResultListActions(QWidget *dialog, QListWidget *firstOnly,
                                     QListWidget *secondOnly, QListWidget *common)
    : QObject(dialog), m_dialog(dialog), m_lists{firstOnly, secondOnly, common},
      m_source(std::make_unique<Source>())
{
    for (QListWidget *list : m_lists) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        const QAbstractItemModel *model = list->model();
        // Only sets a flag, as filling a list can signal many times; the names are read again
        // once, when next needed.
        const auto changed = [this] { m_stale = true; };
        connect(model, &QAbstractItemModel::rowsInserted, this, changed);
        connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(model, &QAbstractItemModel::rowsMoved, this, changed);
        connect(model, &QAbstractItemModel::modelReset, this, changed);
        connect(model, &QAbstractItemModel::layoutChanged, this, changed);
        connect(model, &QAbstractItemModel::dataChanged, this, changed);
    }
    dialog->installEventFilter(this);
}

ResultListActions::~ResultListActions()
{
    // Its hiding as it goes must not reach this half-destroyed object.
    if (m_findWindow)
        m_findWindow->removeEventFilter(this);
    namesChanged(); // the job must not outlive this object, which it reports to
}

void ResultListActions::namesChanged()
{
    if (m_readable) {
        m_readable->cancelled = true;
        // Withdrawn if not begun, else waited for: a name or so, as the job looks at
        // cancelled between names.
        m_readableJob = PoolTask();
        m_readable.reset();
    }
    m_pendingCopy.reset();
}

// Takes the names straight from the caller instead of reading them back from the items. The lists
// must already be filled, since filling them sets m_stale and this decides it anew: 2 and 3 names
// need lists of 2, 3 and 5 rows. With any other counts the names are read from the lists when next
// needed.
void ResultListActions::namesShown(const QStringList &firstOnly, const QStringList &secondOnly)
{
    namesChanged();
    m_source = std::make_unique<Source>();
    m_source->names[0] = firstOnly;
    m_source->names[1] = secondOnly;
    m_source->commonIsBoth = true;
    m_stale = m_lists[0]->count() != firstOnly.size() || m_lists[1]->count() != secondOnly.size() ||
              m_lists[2]->count() != firstOnly.size() + secondOnly.size();
    // Clearing a list shows all its rows again.
    for (int i = 0; i < 3; ++i)
        m_hidden[i].assign(size_t(m_lists[i]->count()), 0);
    if (m_readableShown)
        startReadable();
    if (m_findWindow && m_findWindow->isVisible())
        applyFilter();
}

// Brings m_source up to date with the lists if their rows have changed. Const because
// readableReady needs it, yet it may drop the readable forms and a waiting copy.
void ResultListActions::refreshNames() const
{
    if (!m_stale)
        return;
    const_cast<ResultListActions *>(this)->namesChanged();
    m_source = std::make_unique<Source>();
    for (int i = 0; i < 3; ++i)
        for (int row = 0; row < m_lists[i]->count(); ++row)
            m_source->names[i] << m_lists[i]->item(row)->text();
    // With a, b in the first list and c in the second, the common list must hold exactly a, b, c
    // in that order; otherwise it keeps names of its own.
    m_source->commonIsBoth = m_source->names[2] == m_source->names[0] + m_source->names[1];
    if (m_source->commonIsBoth)
        m_source->names[2].clear();
    m_stale = false;
}

int ResultListActions::indexOf(const QListWidget *list) const
{
    for (int i = 0; i < 3; ++i)
        if (list == m_lists[i])
            return i;
    return -1;
}

// The rows that are not hidden, and with Rows::Selected also selected, in ascending order whatever
// the order of selection. A row that the filter hides is left out even while it is still selected.
std::vector<int> ResultListActions::shownRows(const QListWidget *list, Rows rows) const
{
    const int count = list->count();
    std::vector<char> picked(size_t(count), rows == Rows::All);
    if (rows == Rows::Selected)
        for (const QItemSelectionRange &range : list->selectionModel()->selection())
            for (int row = qMax(0, range.top()); row <= qMin(count - 1, range.bottom()); ++row)
                picked[size_t(row)] = 1;
    std::vector<int> shown;
    for (int row = 0; row < count; ++row)
        if (picked[size_t(row)] && !list->isRowHidden(row))
            shown.push_back(row);
    return shown;
}

// The texts of the given rows, which must exist in the list. A row without a readable form gives
// its item's own text, so the result has one entry per row.
QStringList ResultListActions::namesAt(const QListWidget *list, const std::vector<int> &rows,
                                       Form form) const
{
    QStringList names;
    names.reserve(qsizetype(rows.size()));
    const int i = indexOf(list);
    const bool readable = form == Form::Readable && readableReady() && i >= 0;
    const qsizetype firstCount = readable ? m_readable->forms[0].forms.size() : 0;
    for (const int row : rows) {
        QString name;
        if (readable) {
            // The common list's forms are then those of the other two end to end: with 3 names in
            // the first, row 2 is entry 2 of forms[0] and row 4 is entry 1 of forms[1].
            const bool both = i == 2 && m_readable->commonIsBoth;
            const QStringList &forms =
                m_readable->forms[both ? (row < firstCount ? 0 : 1) : i].forms;
            const qsizetype at = both && row >= firstCount ? row - firstCount : row;
            if (at < forms.size())
                name = forms.at(at);
        }
        names << (name.isNull() ? list->item(row)->text() : name);
    }
    return names;
}

QStringList ResultListActions::shownNames(const QListWidget *list, Rows rows, Form form) const
{
    return namesAt(list, shownRows(list, rows), form);
}

// Puts the rows' names on the clipboard, one a line. With no row to copy the clipboard keeps what
// it had. Readable names that are not worked out yet are copied later, by readableWorkedOut.
void ResultListActions::copy(const QListWidget *list, Rows rows, Form form)
{
    m_pendingCopy.reset();
    std::vector<int> shown = shownRows(list, rows);
    if (shown.empty())
        return;
    if (form == Form::Readable && !readableReady()) {
        // Safe to set before startReadable: readableReady has just refreshed the names, so the
        // refresh in there finds nothing stale and does not drop this copy.
        m_pendingCopy.reset(new PendingCopy{list, std::move(shown)});
        startReadable();
        return;
    }
    QGuiApplication::clipboard()->setText(namesAt(list, shown, form).join(QLatin1Char('\n')));
}

// Selects all rows but the hidden ones, as one range per unbroken run: of rows 0 to 5 with row 2
// hidden, 0 to 1 and 3 to 5. This replaces the earlier selection in a single step.
void ResultListActions::selectShown(QListWidget *list)
{
    const QAbstractItemModel *model = list->model();
    QItemSelection selection;
    const int count = list->count();
    for (int row = 0; row < count;) {
        for (; row < count && list->isRowHidden(row); ++row) {
        }
        const int first = row;
        for (; row < count && !list->isRowHidden(row); ++row) {
        }
        if (row > first)
            selection.select(model->index(first, 0), model->index(row - 1, 0));
    }
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QWidget *ResultListActions::findWindow() const
{
    return m_findWindow.get();
}

void ResultListActions::openFind()
{
    if (!m_findWindow) {
        // Without a parent, so that the dialog's tree stays as it is, like the message boxes.
        // A tool window, which gets no taskbar entry, and with no minimize button: hidden
        // apart from the dialog, it would leave the lists filtered with nothing on screen to
        // say so.
        auto window =
            std::make_unique<QDialog>(nullptr, Qt::Tool | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(tr("Find"));
        window->setAttribute(Qt::WA_QuitOnClose, false);
        auto *layout = new QHBoxLayout(window.get());
        auto *label = new QLabel(tr("Find names containing:"), window.get());
        auto *field = new QLineEdit(window.get());
        field->setClearButtonEnabled(true);
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field);
        window->resize(420, window->sizeHint().height());
        connect(field, &QLineEdit::textChanged, this, &ResultListActions::setFindText);
        window->installEventFilter(this);
        m_findWindow = std::move(window);
    }
    QWidget *window = m_findWindow.get();
    if (!window->isVisible()) {
        const QRect owner = m_dialog->frameGeometry();
        window->move(owner.right() - window->width() - 24, owner.top() + 40);
        // Transient for the dialog's own window, so that the window manager keeps it above
        // the dialog. The window system reads that as the window is shown (X11 takes Qt's
        // group leader otherwise), so it is set before.
        window->createWinId();
        window->windowHandle()->setTransientParent(m_dialog->windowHandle());
    }
    window->show();
    window->raise();
    window->activateWindow();
    auto *field = window->findChild<QLineEdit *>();
    field->setFocus();
    field->selectAll();
    if (!field->text().isEmpty())
        setFindText(field->text());
}

void ResultListActions::setFindText(const QString &text)
{
    m_findText = text;
    applyFilter();
}

// Hides the rows whose name does not contain m_findText, and shows the others; an empty text shows
// all.
void ResultListActions::applyFilter()
{
    refreshNames();
    Source &source = *m_source;
    // Made at the first search of these names and kept for the following keystrokes.
    if (!source.finders) {
        for (int i = 0; i < 3; ++i)
            source.finder[i] = NameFinder(source.names[i]);
        source.finders = true;
    }
    std::vector<char> matched[3];
    for (int i = 0; i < 3; ++i)
        source.finder[i].markMatches(m_findText, matched[i]);
    // Adds to the marks already made, as markMatches only sets entries: a row stays when either
    // its raw name or its readable form matches.
    if (m_readableShown && readableReady())
        for (int i = 0; i < 3; ++i)
            m_readable->forms[i].finder.markMatches(m_findText, matched[i]);
    // The common list was not searched; its marks are those of the other two, one after the other.
    if (source.commonIsBoth) {
        matched[2] = matched[0];
        matched[2].insert(matched[2].end(), matched[1].begin(), matched[1].end());
    }
    for (int i = 0; i < 3; ++i) {
        QListWidget *list = m_lists[i];
        const int count = list->count();
        std::vector<char> &hidden = m_hidden[i];
        // The remembered state no longer fits the rows, so it is taken from the list itself.
        if (hidden.size() != size_t(count)) {
            hidden.assign(size_t(count), 0);
            for (int row = 0; row < count; ++row)
                hidden[size_t(row)] = list->isRowHidden(row);
        }
        matched[i].resize(size_t(count));
        // A list whose rows all stay as they are is left alone: turning its updates back on
        // repaints it whole.
        int row = 0;
        // Finds the first row to change. A matching row (1) that is shown (0) has hidden equal to
        // !matched, 0 == 0, and is passed over.
        while (row < count && hidden[size_t(row)] == char(!matched[i][size_t(row)]))
            ++row;
        if (row == count)
            continue;
        // One repaint for the list, not one per row.
        list->setUpdatesEnabled(false);
        for (; row < count; ++row) {
            const char hide = !matched[i][size_t(row)];
            if (hidden[size_t(row)] != hide) {
                list->setRowHidden(row, hide);
                hidden[size_t(row)] = hide;
            }
        }
        list->setUpdatesEnabled(true);
    }
}

// Whether complete forms exist for the names now in the lists. Refreshes first, so forms of rows
// that have since changed are dropped and not reported as ready.
bool ResultListActions::readableReady() const
{
    refreshNames();
    return m_readable && m_readable->ready;
}

// Remembers the choice at once. When the forms are still to be worked out, the lists keep their
// raw names until readableWorkedOut draws them anew.
void ResultListActions::setReadableShown(bool shown)
{
    m_readableShown = shown;
    if (shown && !readableReady())
        startReadable(); // shown when worked out
    else
        showReadableForms();
    if (auto *tips = m_dialog->findChild<ExportToolTips *>(QString(), Qt::FindDirectChildrenOnly))
        tips->setRawNameShown(shown);
    // Readable forms now count in the search, or no longer do, so other rows may match.
    if (m_findWindow && m_findWindow->isVisible())
        applyFilter();
}

void ResultListActions::startReadable()
{
    refreshNames();
    if (m_readable)
        return; // worked out, or being worked out
    auto readable = std::make_shared<Readable>();
    readable->commonIsBoth = m_source->commonIsBoth;
    const QStringList names[3] = {m_source->names[0], m_source->names[1], m_source->names[2]};
    m_readable = readable;
    m_readableJob = PoolTask([this, readable, names] {
        for (int i = 0; i < 3; ++i)
            readable->forms[i] = workOutReadableForms(names[i], readable->cancelled);
        QMetaObject::invokeMethod(
            this,
            [this, readable] {
                if (readable == m_readable)
                    readableWorkedOut();
            },
            Qt::QueuedConnection);
    });
}

// Runs on the window's thread when the job for the current names has ended.
void ResultListActions::readableWorkedOut()
{
    m_readable->ready = true;
    showReadableForms();
    if (m_readableShown && m_findWindow && m_findWindow->isVisible())
        applyFilter();
    if (m_pendingCopy) {
        const std::unique_ptr<PendingCopy> pending = std::move(m_pendingCopy);
        QGuiApplication::clipboard()->setText(
            namesAt(pending->list, pending->rows, Form::Readable).join(QLatin1Char('\n')));
    }
}

// Draws the readable forms when they are wanted and ready, and the items' own texts otherwise, by
// passing an empty list.
void ResultListActions::showReadableForms()
{
    const bool shown = m_readableShown && readableReady();
    for (int i = 0; i < 3; ++i) {
        QStringList texts;
        if (shown) {
            texts = i == 2 && m_readable->commonIsBoth
                        ? m_readable->forms[0].forms + m_readable->forms[1].forms
                        : m_readable->forms[i].forms;
            // Forms that do not match the rows one to one would appear beside the wrong items.
            if (texts.size() != m_lists[i]->count())
                texts.clear();
        }
        setDrawnTexts(m_lists[i], texts);
    }
}

// Shows every row again. The find field keeps its text, which openFind applies anew.
void ResultListActions::clearFilter()
{
    m_findText.clear();
    for (int i = 0; i < 3; ++i) {
        QListWidget *list = m_lists[i];
        std::vector<char> &hidden = m_hidden[i];
        // Where the remembered state fits the list, it saves asking the view about each row.
        const bool known = hidden.size() == size_t(list->count());
        for (int row = 0; row < list->count(); ++row)
            if (known ? hidden[size_t(row)] : list->isRowHidden(row))
                list->setRowHidden(row, false);
        hidden.assign(size_t(list->count()), 0);
    }
}

// Compares pointers only and gives null for an object that is neither a list nor a list's
// viewport.
QListWidget *ResultListActions::listOf(const QObject *watched) const
{
    for (QListWidget *list : m_lists)
        if (watched == list || watched == list->viewport())
            return list;
    return nullptr;
}

// True swallows the event, for the keys and menus handled here; everything else goes on to its
// receiver, hide events included.
bool ResultListActions::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A window system's own hiding (minimizing) closes nothing.
    const bool hidden = type == QEvent::Hide && !event->spontaneous();
    if (watched == m_findWindow.get()) {
        if (hidden)
            clearFilter();
        return false;
    }
    if (watched == m_dialog) {
        // The find window goes with the dialog, which ends the program when it closes.
        if (hidden && m_findWindow)
            m_findWindow->hide();
        if (type == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Find)) {
            openFind();
            return true;
        }
        return false;
    }
    // A list also gets events while it is destroyed, when it must not be asked anything.
    if (type != QEvent::KeyPress && type != QEvent::ContextMenu)
        return false;
    QListWidget *list = listOf(watched);
    if (!list)
        return false;
    if (type == QEvent::KeyPress && watched == list) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            copy(list, Rows::Selected);
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            selectShown(list);
            return true;
        }
        if (key->matches(QKeySequence::Find)) {
            openFind();
            return true;
        }
    } else if (type == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // The mouse's reaches the viewport, the keyboard's the list itself.
        const bool byMouse = menuEvent->reason() == QContextMenuEvent::Mouse;
        // False lets the event go on to the other of the two objects, so one request does not open
        // two menus.
        if (byMouse != (watched == list->viewport()))
            return false;
        QPoint at = menuEvent->globalPos();
        if (!byMouse) {
            const QRect current = list->visualItemRect(list->currentItem());
            // Without a visible current item the menu opens at the viewport's top left corner.
            at = list->viewport()->mapToGlobal(current.isValid() ? current.center() : QPoint());
        }
        showMenu(list, at);
        return true;
    }
    return false;
}

// Builds the menu afresh each time from the current state, and returns when it has closed.
void ResultListActions::showMenu(QListWidget *list, const QPoint &globalPos)
{
    const bool anySelected = !shownRows(list, Rows::Selected).empty();
    bool anyShown = false;
    // Stops at the first row shown, since one is enough to enable the actions on the whole list.
    for (int row = 0; row < list->count() && !anyShown; ++row)
        anyShown = !list->isRowHidden(row);

    // Without a parent, as every window the dialog opens.
    QMenu menu;
    QAction *copyRaw = menu.addAction(tr("Copy"), this, [=] { copy(list, Rows::Selected); });
    // Shown as a hint; the key itself is handled in eventFilter, as this menu exists only while
    // open.
    copyRaw->setShortcut(QKeySequence::Copy);
    copyRaw->setEnabled(anySelected);
    QAction *copyReadable = menu.addAction(tr("Copy readable names"), this,
                                           [=] { copy(list, Rows::Selected, Form::Readable); });
    copyReadable->setEnabled(anySelected);
    QAction *copyAll =
        menu.addAction(tr("Copy all names of this list"), this, [=] { copy(list, Rows::All); });
    copyAll->setEnabled(anyShown);
    menu.addSeparator();
    QAction *selectAll = menu.addAction(tr("Select All"), this, [=] { selectShown(list); });
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(anyShown);
    QAction *find = menu.addAction(tr("Find..."), this, [this] { openFind(); });
    find->setShortcut(QKeySequence::Find);
    menu.addSeparator();
    QAction *readable = menu.addAction(tr("Show readable C++ names"));
    readable->setCheckable(true);
    // Set before connecting, so that showing the current state does not count as a toggle.
    readable->setChecked(m_readableShown);
    connect(readable, &QAction::toggled, this, &ResultListActions::setReadableShown);
    // Some platforms leave shortcuts out of context menus by default.
    for (QAction *action : menu.actions())
        action->setShortcutVisibleInContextMenu(true);
    menu.exec(globalPos);
}
