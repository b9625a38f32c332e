/*
 * Writes the comparison of two modules or two releases as text or as Markdown. Both forms leave
 * out unchanged modules of a release, take their counts from countsLine and summaryLine, and get
 * the names to list from ShownNames, which demangles and escapes them. Text is handed to the
 * caller in pieces, with the modules of a release prepared in parallel first. Markdown starts with
 * a table that is always kept, followed by a block for each module that is shortened, or dropped
 * altogether, when the budget is too small.
 */
#include "cli/diffreport.h"

#include "cli/markdown.h"
#include "cli/output.h"
#include "demangle/demangle.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/parallel.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace {

// "changed, 2 removed, 1 added, 1 ordinal change, 0 forwarder changes"
QString countsLine(const ModuleComparison &m)
{
    const ModuleMatch &e = m.match;
    return QStringLiteral("%1, %2 removed, %3 added, %4, %5")
        .arg(QLatin1String(statusName(m.status)))
        .arg(e.firstOnly.size())
        .arg(e.secondOnly.size())
        .arg(plural(e.ordinalChanged.size(), "ordinal change", "ordinal changes"))
        .arg(plural(e.forwarderChanged.size(), "forwarder change", "forwarder changes"));
}

QString summaryLine(const RunCounts &n)
{
    return QStringLiteral("%1 changed, %2 removed, %3 added, %4 unchanged, %5 in trouble")
        .arg(plural(n.changed, "module", "modules"))
        .arg(n.removed)
        .arg(n.added)
        .arg(n.unchanged)
        .arg(n.trouble);
}

// The names each side of a module alone exports, as the reports show them: raw, or demangled
// where they can be, both lists in one go so that the pool's threads share them out; for a
// terminal, with their control characters escaped. The views point into the modules or into
// what this holds.
struct ShownNames
{
    // These own nothing, so the modules and this object must outlive every use of them.
    std::vector<QByteArrayView> firstOnly, secondOnly;
    DemangledList readable;
    // Adding to the end of a deque leaves the elements already in it where they are, so views
    // taken earlier stay valid.
    std::deque<QByteArray> escaped;

    ShownNames(const ModuleComparison &m, bool demangle, bool terminal);
    // A copy's views would still point into what the source holds.
    ShownNames(const ShownNames &) = delete;
    ShownNames &operator=(const ShownNames &) = delete;
};

// Puts both lists into one, changes names in place, then splits it again. No step may add, drop or
// reorder entries, or names would land on the wrong side.
ShownNames::ShownNames(const ModuleComparison &m, bool demangle, bool terminal)
{
    std::vector<QByteArrayView> names;
    names.reserve(m.match.firstOnly.size() + m.match.secondOnly.size());
    // *m.first is reached only when there is an index to look up, as is *m.second below.
    for (const quint32 i : m.match.firstOnly)
        names.push_back(listedName(*m.first, i));
    for (const quint32 i : m.match.secondOnly)
        names.push_back(listedName(*m.second, i));
    if (demangle) {
        // The result is stored in the member before views into it are taken, and its entries match
        // names by position. A name with no readable form keeps its raw view.
        readable = demangledEach(names);
        for (size_t k = 0; k < names.size(); ++k)
            if (const std::optional<QByteArrayView> &text = readable.names[k])
                names[k] = *text;
    }
    // Comes after demangling so that the readable form is escaped as well. Only a name whose
    // length changes gets a stored copy; the others keep their view.
    if (terminal) {
        for (QByteArrayView &name : names) {
            const QString text = QString::fromLatin1(name);
            const QString shown = terminalText(text);
            if (shown.size() != text.size())
                name = escaped.emplace_back(shown.toLatin1());
        }
    }
    // With 3 names only in the first and 2 only in the second, entries 0 to 2 go to firstOnly and
    // 3 to 4 to secondOnly.
    const auto middle = names.begin() + qsizetype(m.match.firstOnly.size());
    firstOnly.assign(names.begin(), middle);
    secondOnly.assign(middle, names.end());
}

// One module's names in the report's form.
void moduleText(const ModuleComparison &m, bool demangle, bool terminal, const OutputPieces &put)
{
    // Has to live until formatReport returns, since the lists passed to it are views.
    const ShownNames shown(m, demangle, terminal);
    formatReport(shown.firstOnly, shown.secondOnly, put);
}

QStringList texts(const std::vector<QByteArrayView> &names)
{
    QStringList list;
    list.reserve(qsizetype(names.size()));
    for (const QByteArrayView name : names)
        list << QString::fromLatin1(name);
    return list;
}

} // namespace

void textReport(const DiffRun &run, bool demangle, bool terminal, const OutputPieces &put)
{
    const std::vector<ModuleComparison> &modules = run.comparison.modules;
    if (!run.release) {
        // Needs at least one module in the comparison. A pair of files gets neither a heading nor
        // a summary line.
        moduleText(modules.front(), demangle, terminal, put);
        return;
    }
    // Each module's part is made on the pool, then the parts are handed on in path order.
    std::vector<QByteArray> parts(modules.size());
    // Each call writes only the part with its own index and the vector never changes size, so no
    // lock is needed. The parts are read right afterwards, which relies on all calls having
    // finished by then.
    forEachOnPool(modules.size(), [&](size_t i) {
        const ModuleComparison &m = modules[i];
        // Leaves the part empty, which the loop below takes as nothing to print.
        if (m.status == ModuleStatus::Unchanged)
            return;
        QByteArray &part = parts[i];
        part += "=== " + shownPath(m.path).toUtf8() + ": " + countsLine(m).toUtf8() + '\n';
        // Pieces are collected in the part; the caller's put is called only from the thread that
        // called textReport.
        moduleText(m, demangle, terminal, [&part](QByteArrayView piece) { part += piece; });
        part += '\n';
    });
    for (const QByteArray &part : parts)
        if (!part.isEmpty())
            put(part);
    put(summaryLine(run.counts).toUtf8() + '\n');
}

QByteArray textReport(const DiffRun &run, bool demangle, bool terminal)
{
    QByteArray out;
    textReport(run, demangle, terminal, [&out](QByteArrayView piece) { out += piece; });
    return out;
}

QByteArray markdownReport(const DiffRun &run, bool demangle, qint64 budget)
{
    const std::vector<ModuleComparison> &modules = run.comparison.modules;
    QByteArray head = "### Exports: " + summaryLine(run.counts).toUtf8() + "\n\n";
    // Also true when there are no modules at all; the headline is then the whole report.
    if (std::all_of(modules.begin(), modules.end(),
                    [](const ModuleComparison &m) { return m.status == ModuleStatus::Unchanged; }))
        return head;
    head += "| Module | Status | Removed | Added | Ordinal changes | Forwarder changes |\n"
            "|---|---|---:|---:|---:|---:|\n";
    // Counts the removed and added names of all listed modules for the closing line used when the
    // blocks are dropped: 2 removed and 1 added in one module and 4 removed in another make 7.
    quint64 names = 0;
    for (const ModuleComparison &m : modules) {
        if (m.status == ModuleStatus::Unchanged)
            continue;
        const ModuleMatch &e = m.match;
        head += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                    .arg(markdownText(shownPath(m.path)), QLatin1String(statusName(m.status)))
                    .arg(e.firstOnly.size())
                    .arg(e.secondOnly.size())
                    .arg(e.ordinalChanged.size())
                    .arg(e.forwarderChanged.size())
                    .toUtf8();
        names += e.firstOnly.size() + e.secondOnly.size();
    }
    FittedMarkdown out;
    out.text(head);
    for (const ModuleComparison &m : modules) {
        if (m.status == ModuleStatus::Unchanged)
            continue;
        out.startModule();
        // The blank line after the summary tag ends the HTML block, so that what follows is read
        // as Markdown again.
        out.text("\n<details><summary>" + markdownHtml(shownPath(m.path)).toUtf8() + ": " +
                 countsLine(m).toUtf8() + "</summary>\n\n");
        const ShownNames shown(m, demangle, false);
        // Inside this loop names is the list being written and hides the total of the same name,
        // which stays as it was.
        for (const auto &[heading, names] :
             {std::pair{"Removed", &shown.firstOnly}, {"Added", &shown.secondOnly}}) {
            if (names->empty())
                continue;
            out.text(QByteArray(heading) + ":\n\n");
            out.codeBlock(texts(*names));
            out.text("\n");
        }
        out.text("</details>\n");
    }
    QByteArray written = out.written(budget);
    // The result can still be over the budget, because the table, the headings and the other fixed
    // text are not cut.
    if (written.size() <= budget)
        return written;
    // Not even each module's block with its lists cut fits: the blocks go, whose counts the
    // table gives, and one line counts the names they held.
    return names == 0 ? head : head + '\n' + markdownMoreLine(names);
}
