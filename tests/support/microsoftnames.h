/*
 * Supplies two long mangled names as test input, each one string put together from adjacent
 * literals. The text must stay exact across the line breaks: a back-reference is a digit that
 * counts names seen earlier, so adding or dropping a name changes what later digits mean.
 */
#pragma once

#include <QByteArray>

// Members taking nested standard containers, as MSVC mangles them: a few KB of text behind
// many back-references (13 and 21 digits).
inline QByteArray microsoftMapOfVectorsName()
{
    // A member function taking a const reference to a map from string to vector of strings, with
    // the default comparator and allocator spelled out. Inside each basic_string, the 2 stands for
    // std, the third name there after basic_string and char_traits.
    return QByteArray("?load@Registry@@QEAAXAEBV?$map@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@V?$vector@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@V?$allocator@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@@2@@2@U?$less@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@@2@V?$allocator@U?$pair@$$CBV?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@V?$vector@V?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@V?$allocator@V?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@@2@@2@@std@@@2@@std@@@Z");
}

inline QByteArray microsoftMapAndVectorOfVectorsName()
{
    // Adds a second parameter, a vector of vectors of strings. The 4 near the end stands for std
    // at the outermost level, after apply, Settings, app and the whole map.
    return QByteArray("?apply@Settings@app@@QEAAXAEBV?$map@V?$basic_string@DU?$char_traits@D@std@@"
                      "V?$allocator@D@2@@std@@V?$vector@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@V?$allocator@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@@2@@2@U?$less@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@@2@V?$allocator@U?$pair@$$CBV?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@V?$vector@V?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@V?$allocator@V?$basic_string@DU?$char_"
                      "traits@D@std@@V?$allocator@D@2@@std@@@2@@2@@std@@@2@@std@@AEBV?$vector@V?$"
                      "vector@V?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@V?$"
                      "allocator@V?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@@2@@"
                      "std@@V?$allocator@V?$vector@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@V?$allocator@V?$basic_string@DU?$char_traits@D@std@@V?$"
                      "allocator@D@2@@std@@@2@@std@@@2@@4@@Z");
}
