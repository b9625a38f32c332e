#pragma once

#include <QFont>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

// Text sizes of result-list names from per-character advances, without shaping any text:
// a few table look-ups per character, however long or many the names.

// The font the lists draw with: kerning and ligatures off, so that the sum of the advances
// is the width the text is drawn with.
QFont unshaped(QFont font);

// The advances of the Latin-1 characters in one font.
struct Advances
{
    QFont font;
    // In 1/64 pixel, each rounded up, so that a sum never falls short of the line.
    std::array<quint32, 256> advance;
    int overhang; // how far a glyph may reach past its advance, in pixels
};

std::shared_ptr<const Advances> advancesOf(const QFont &font);

// A tab moves on to the next tab stop, which the default text option puts 80 px apart.
constexpr quint32 kTabStop = 80 * 64; // in 1/64 pixel

struct TextSize
{
    quint64 width; // of the widest line, in 1/64 pixel
    qsizetype lines;
};

// The size of a text as the advances give it; nullopt past Latin-1, which no name is.
std::optional<TextSize> measure(const QString &text, const Advances &a);

// What a batch of names needs from the layout: room for the widest on one line, or a size
// of each row's own.
struct BatchSize
{
    qsizetype rows = 0;
    quint64 widest = 0; // in 1/64 pixel
    bool ownSizes = false;
};

BatchSize measureBatch(const QStringList &names, const Advances &a);

// Where the style puts a row's text, in pixels.
struct RowLayout
{
    std::shared_ptr<const Advances> advances;
    int margins;    // what the style adds to the text's width, and the widest overhang
    int textMargin; // the style's space on either side of the text
    int oneLine;    // the style's height of a one-line item
    int lineStep;   // and what each further line adds
};
