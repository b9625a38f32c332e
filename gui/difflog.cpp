/*
 * Formats the texts of the three result lists into one report and writes it as Diff, showing a
 * message only on failure.
 */
#include "compare/report.h"
#include "gui/form/ui_tolvane.h"
#include "gui/messagebox.h"
#include "gui/tolvane.h"
#include "platform/filewrite.h"

namespace {

// Takes the items' own texts, so readable forms that the lists merely draw don't reach the report.
QStringList textsOf(const QListWidget *list)
{
    QStringList texts;
    texts.reserve(list->count());
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->data(Qt::DisplayRole).toString();
    return texts;
}

} // namespace

void Tolvane::on_pushButton_4_clicked()
{
    const QByteArray report =
        formatReport(textsOf(ui->listWidget), textsOf(ui->listWidget_2), textsOf(ui->listWidget_3));
    if (!writeReport(QByteArrayLiteral("Diff"), report).ok())
        showMessage(QString::fromLatin1("Unable to write Diff"));
}
