#pragma once

#include "gui/textmetrics.h"

class QPainter;
class QRect;
class QStyleOptionViewItem;

// Draws a row whose text is long, tens of KiB or more, by drawing only the part of each
// line that lies in visible, where it would stand in the whole line, over the row's
// background, selection and focus frame. False, having drawn nothing, when the text or the
// option is not one that the advances describe.
bool paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt, const RowLayout &layout,
                      const QRect &visible);
