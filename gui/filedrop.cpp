/*
 * Fills the path fields from files dropped on the dialog. One filter object watches the dialog and
 * both line edits and applies the same test to drag enter, drag move and drop, so the cursor shows
 * beforehand whether a drop will be taken. The fields change only on the drop itself.
 */
#include "gui/filedrop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <optional>

namespace {

// The local paths of a drop's URLs, or nothing when one of them is not a local file.
std::optional<QStringList> localPaths(const QMimeData *data)
{
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.toLocalFile();
        // toLocalFile gives an empty string for a URL that is not a local file, and one such URL
        // rejects the whole drop.
        if (path.isEmpty())
            return std::nullopt;
        paths << path;
    }
    return paths;
}

class FileDropFilter : public QObject
{
public:
    FileDropFilter(QWidget *dialog, QLineEdit *first, QLineEdit *second)
        : QObject(dialog), first(first), second(second)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        // Drag enter and drag move events derive from QDropEvent, so one cast serves all three
        // types.
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData()->hasUrls())
            return false;
        QLineEdit *field = watched == first ? first : watched == second ? second : nullptr;
        const std::optional<QStringList> paths = localPaths(drop->mimeData());
        const bool both = paths && paths->size() == 2;
        if (!both && !(field && paths && paths->size() == 1)) {
            drop->ignore();
            // Returning true keeps a line edit from inserting the URLs as text.
            return true;
        }
        if (type == QEvent::Drop) {
            if (both) {
                first->setText(paths->at(0));
                second->setText(paths->at(1));
            } else {
                field->setText(paths->at(0));
            }
        }
        drop->acceptProposedAction();
        return true;
    }

private:
    QLineEdit *first, *second;
};

} // namespace

void acceptFileDrops(QWidget *dialog, QLineEdit *first, QLineEdit *second)
{
    // The dialog is the filter's parent and deletes it.
    auto *filter = new FileDropFilter(dialog, first, second);
    dialog->setAcceptDrops(true);
    for (QObject *target : {static_cast<QObject *>(dialog), static_cast<QObject *>(first),
                            static_cast<QObject *>(second)})
        target->installEventFilter(filter);
}
