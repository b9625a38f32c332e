#include "compare/comparison.h"
#include "gui/exporttooltips.h"
#include "gui/imagefields.h"
#include "gui/messagebox.h"
#include "gui/resultlist.h"
#include "gui/resultlistactions.h"
#include "gui/tolvane.h"

void Tolvane::on_pushButton_3_clicked()
{
    const ImageFields first = firstImageFields(*ui), second = secondImageFields(*ui);
    if (first.path->text().isEmpty() || second.path->text().isEmpty()) {
        showMessage(QString::fromLatin1("Both path fields need to be filled"));
        return;
    }
    const QByteArray firstPath = first.path->text().toUtf8();
    // The window shows no ordinal or forwarder changes.
    Comparison result =
        compareImages(firstPath, second.path->text().toUtf8(), OrdinalAndForwarderChanges::Ignored);
    if (!result.exports.complete()) {
        showReadFailure(
            (result.exports.second ? *result.exports.second : result.exports.first).status);
        return;
    }
    showResultNames(std::move(result.exports));
    showImageInfo(firstPath.constData(), result.first, result.second);
    // The digest fields decide, also when a digest could not be taken and its field kept
    // an earlier text.
    ui->label_14->setText(QString::compare(first.digest->text(), second.digest->text()) != 0
                              ? QString::fromLatin1("Hash Check: DLL Differs")
                              : QString::fromLatin1("Hash Check: DLL are Equal"));
}

void Tolvane::showResultNames(ExportComparison exports)
{
    ui->listWidget->clear();
    ui->listWidget_2->clear();
    ui->listWidget_3->clear();
    // Each name becomes two separate items, one in its own list and one in the common
    // list; adding them a list at a time saves a model update per item, and the names are
    // measured once for both lists.
    addResultNames({ui->listWidget, ui->listWidget_3}, exports.firstOnly);
    addResultNames({ui->listWidget_2, ui->listWidget_3}, exports.secondOnly);
    findChild<ResultListActions *>(QString(), Qt::FindDirectChildrenOnly)
        ->namesShown(exports.firstOnly, exports.secondOnly);
    findChild<ExportToolTips *>(QString(), Qt::FindDirectChildrenOnly)
        ->setDetails(std::move(exports.firstOnlyDetails), std::move(exports.secondOnlyDetails));
}
