/*
 * Turns the results of an import check into a report: plain text, text for a terminal, or
 * Markdown. checkReport walks the run's images and gets the lines of each from findingLines, which
 * has chainText add where a forwarded function ended up; an image that could not be read gets one
 * line with the reason instead. Names inside those lines go through one Shown, which carries the
 * form and the demangle choice. Text grows in a string, while Markdown is gathered in a
 * FittedMarkdown and written out last, because the limit can only be applied once everything is
 * in.
 */
#include "cli/checkreport.h"

#include "cli/markdown.h"
#include "cli/output.h"
#include "demangle/demangle.h"
#include "platform/arguments.h"
#include "platform/console.h"

namespace {

// How names show in the report: raw or readable, and as the place they go to takes them.
struct Shown
{
    bool demangle = false;
    CheckForm form = CheckForm::Text;

    // A name or path as the form shows it.
    QString text(const QString &raw) const
    {
        // Text is the form left over at the end: the string comes back unchanged.
        return form == CheckForm::Terminal   ? terminalText(raw)
               : form == CheckForm::Markdown ? markdownText(raw)
                                             : raw;
    }
    // Latin-1 turns each byte into exactly one character, so a name with bytes above 127 converts
    // without loss.
    QString latin1(const QByteArray &raw) const { return text(QString::fromLatin1(raw)); }
    QString name(const QByteArray &raw) const
    {
        // Demangling works on the raw bytes and escaping comes after it, so the readable form is
        // escaped too. A name that has no readable form falls back to the raw one.
        const std::optional<QString> readable =
            demangle ? demangledName(raw) : std::optional<QString>();
        return readable ? text(*readable) : latin1(raw);
    }
    QString function(const ImportedFunction &f) const
    {
        // A function imported by number has no name to show; ordinal 12 gives "ordinal 12".
        return f.name ? name(*f.name) : QStringLiteral("ordinal %1").arg(f.ordinal);
    }
};

// Begins with a comma because it is put at the end of a finished line; lines for imports that are
// not delay-loaded get an empty string in its place.
const char *kDelayNote = ", delay-loaded: fails at first call, not at load";

QString chainText(const FunctionFinding &f, const Shown &shown)
{
    QString text;
    if (!f.chain.empty()) {
        QStringList steps;
        for (const QByteArray &step : f.chain)
            steps << shown.latin1(step);
        text = QStringLiteral(": forwarded to ") + steps.join(QStringLiteral(" then "));
    }
    switch (f.end) {
    case FunctionFinding::NotExported:
        // Without a chain the function itself is what is not exported, which the caller's
        // "missing" already says, so the tail stays empty.
        return f.chain.empty() ? text : text + QStringLiteral(", which is not exported");
    case FunctionFinding::DllMissing:
        return text + QStringLiteral(", whose DLL is missing");
    case FunctionFinding::Loop:
        return text + QStringLiteral(", a forwarder loop");
    case FunctionFinding::TooDeep:
        // Here and below, arg works on the literal alone and not on the chain before it, so a
        // percent sign in a forwarder's name is never taken for a place marker.
        return text + QStringLiteral(", more than %1 forwarders deep").arg(kMaxForwarderDepth);
    case FunctionFinding::ApiSet:
        return text + QStringLiteral(", an API set");
    case FunctionFinding::ReadInPart:
        // With no chain before it this text opens the tail and needs a colon; after a chain it
        // goes on with a comma.
        return text +
               QStringLiteral("%1 not among what could be read of %2")
                   .arg(QLatin1String(f.chain.empty() ? ":" : ","), shown.text(shownPath(f.where)));
    case FunctionFinding::Unreadable:
        return text +
               QStringLiteral(", whose DLL %1 cannot be read").arg(shown.text(shownPath(f.where)));
    case FunctionFinding::FolderUnlisted:
        return text + QStringLiteral(", whose DLL is not looked for in %1")
                          .arg(shown.text(shownPath(f.where)));
    }
    // Reached only by an end that has no case above; the chain alone is then the tail.
    return text;
}

// One line for each finding of an image, without its heading.
QStringList findingLines(const ImageCheck &image, const Shown &shown)
{
    // The order of the loops is the order in the report: DLL troubles first, then missing
    // functions, doubtful ones, API sets and what could not be checked. The function findings are
    // walked once for each kind, which groups them by kind and keeps their order within it.
    QStringList lines;
    for (const auto &[path, reason] : image.unreadableDlls)
        lines << QStringLiteral("%1: cannot read its exports: %2")
                     .arg(shown.text(shownPath(path)), shown.text(reason));
    for (const DllFinding &dll : image.unsearchedDlls)
        lines << QStringLiteral("%1: not looked for in %2 (%3)%4")
                     .arg(shown.latin1(dll.dll), shown.text(shownPath(dll.folder)),
                          plural(dll.functions, "function", "functions"),
                          QLatin1String(dll.delayLoad ? kDelayNote : ""));
    for (const DllFinding &dll : image.missingDlls)
        lines << QStringLiteral("%1: missing DLL (%2)%3")
                     .arg(shown.latin1(dll.dll), plural(dll.functions, "function", "functions"),
                          QLatin1String(dll.delayLoad ? kDelayNote : ""));
    for (const FunctionFinding &f : image.functionFindings)
        if (f.kind == FunctionFinding::Missing)
            lines << QStringLiteral("%1: missing %2%3%4")
                         .arg(shown.latin1(f.dll), shown.function(f.function), chainText(f, shown),
                              QLatin1String(f.delayLoad ? kDelayNote : ""));
    for (const FunctionFinding &f : image.functionFindings)
        if (f.kind == FunctionFinding::Unknown)
            lines << QStringLiteral("%1: %2 in doubt%3")
                         .arg(shown.latin1(f.dll), shown.function(f.function), chainText(f, shown));
    for (const DllFinding &dll : image.apiSets)
        lines << QStringLiteral("%1: API set, not checked (%2)")
                     .arg(shown.latin1(dll.dll), plural(dll.functions, "function", "functions"));
    // Two reasons lead here: the chain ended at an API set, which chainText words, or the function
    // could not be looked up by ordinal.
    for (const FunctionFinding &f : image.functionFindings)
        if (f.kind == FunctionFinding::NotCheckable)
            lines << QStringLiteral("%1: %2 not checked%3")
                         .arg(shown.latin1(f.dll), shown.function(f.function),
                              f.end == FunctionFinding::ApiSet
                                  ? chainText(f, shown)
                                  : QStringLiteral(": the export list gives no ordinals"));
    return lines;
}

QString summaryLine(const CheckTotals &t)
{
    // The images that do not load are what remains after the other two groups: of 10 images with 7
    // loading and 1 in trouble, 2 do not. This needs the groups to be disjoint, or the difference
    // comes out too small.
    return QStringLiteral("%1 checked, %2 load, %3 do not, %4 in trouble; %5, %6 found, "
                          "%7, %8, %9 not checked")
        .arg(plural(t.images, "image", "images"))
        .arg(t.loading)
        .arg(t.images - t.loading - t.trouble)
        .arg(t.trouble)
        .arg(plural(t.functions, "imported function", "imported functions"))
        .arg(t.resolved)
        .arg(plural(t.missingDlls, "missing DLL", "missing DLLs"))
        .arg(plural(t.missingFunctions, "missing function", "missing functions"))
        .arg(t.notChecked);
}

} // namespace

QByteArray checkReport(const CheckRun &run, bool demangle, CheckForm form, qint64 markdownLimit)
{
    const Shown shown{demangle, form};
    const bool markdown = form == CheckForm::Markdown;
    FittedMarkdown document;
    QString out;
    if (markdown)
        document.text("# Will it still load?\n\n");
    for (const ImageCheck &c : run.images) {
        // An image in trouble shows only that reason, and its findings are not looked at.
        const QStringList lines =
            c.trouble.isEmpty()
                ? findingLines(c, shown)
                : QStringList{QStringLiteral("cannot read it: ") + shown.text(c.trouble)};
        // An image with nothing to report gets no heading, but the totals in the summary still
        // come from the whole run.
        if (lines.isEmpty())
            continue;
        if (markdown) {
            // The heading goes in as text and the findings as items, since only the lists may be
            // cut to meet the limit.
            document.startModule();
            document.text(QStringLiteral("## %1%2\n\n")
                              .arg(markdownCode(shownPath(c.path)),
                                   c.loads() ? QString() : QStringLiteral(": does not load"))
                              .toUtf8());
            document.items(lines);
            document.text("\n");
        } else {
            out += shownPath(c.path) + QStringLiteral(":\n");
            for (const QString &line : lines)
                out += QStringLiteral("  ") + line + QLatin1Char('\n');
        }
    }
    const QString summary = summaryLine(run.totals) + QLatin1Char('\n');
    if (markdown) {
        document.text(summary.toUtf8());
        return document.written(markdownLimit);
    }
    return (out + summary).toUtf8();
}
