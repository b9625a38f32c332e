#pragma once

#include "image/exportreader.h"

#include <QObject>
#include <QStringList>

class QListWidget;

// The lines of a result-list item's tooltip: the name's demangled form when it is mangled,
// its ordinal, and its target when it is a forwarder. Long lines are cut.
QStringList exportToolTipLines(const QString &name, const ExportDetail &detail);

// Shows those tooltips on the three result lists, worked out when one is asked for, so that
// filling the lists costs nothing more. Compare hands over the details of the names it
// shows; the common list holds the first list's names, then the second's.
class ExportToolTips : public QObject
{
    Q_OBJECT

public:
    ExportToolTips(QWidget *dialog, QListWidget *firstOnly, QListWidget *secondOnly,
                   QListWidget *common);

    void setDetails(ExportDetails firstOnly, ExportDetails secondOnly);
    // While the lists draw readable names, a mangled name's tooltip begins with the name
    // itself, so that both stay in view.
    void setRawNameShown(bool shown) { m_rawNameShown = shown; }
    // The tooltip lines of row of list, or none when the row has no details.
    QStringList linesFor(const QListWidget *list, int row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListWidget *m_firstOnly, *m_secondOnly, *m_common;
    ExportDetails m_firstOnlyDetails, m_secondOnlyDetails;
    bool m_rawNameShown = false;
};
