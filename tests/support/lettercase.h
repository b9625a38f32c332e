/*
 * Gives a data-driven test its rows: two file names as bytes and whether they count as one name. A
 * test's _data slot calls it, so it makes the three columns itself, before the rows that fill
 * them; the test then fetches first, second and same.
 */
#pragma once

#include <QByteArray>
#include <QtTest>

// Pairs of file names, as bytes, and whether Windows takes them for one name: its upper-case
// table, one UTF-16 unit at a time, where Unicode's case folding would differ. Every suite
// that matches names letter case ignored runs these rows.
inline void addLetterCaseRows()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("ASCII") << QByteArray("lib.dll") << QByteArray("LIB.Dll") << true;
    QTest::newRow("ASCII, another name") << QByteArray("lib.dll") << QByteArray("lid.dll") << false;
    QTest::newRow("Latin-1") << QByteArray("äpfel.dll") << QByteArray("ÄPFEL.dll") << true;
    // U+00FF has its upper case at U+0178, so a mapping kept to one byte a letter would miss this
    // pair.
    QTest::newRow("y with diaeresis, upper case beyond Latin-1")
        << QByteArray("ÿ.dll") << QByteArray("Ÿ.dll") << true;
    QTest::newRow("Greek") << QByteArray("αβγσ.dll") << QByteArray("ΑΒΓΣ.dll") << true;
    // Unicode gives both sigmas the upper case Σ; here they stay two names.
    QTest::newRow("Greek final sigma") << QByteArray("ς.dll") << QByteArray("Σ.dll") << false;
    QTest::newRow("Greek with ypogegrammeni, title case in Unicode")
        << QByteArray("ᾳ.dll") << QByteArray("ᾼ.dll") << true;
    QTest::newRow("Cyrillic") << QByteArray("щит.dll") << QByteArray("ЩИТ.dll") << true;
    QTest::newRow("dotless i against I") << QByteArray("ı.dll") << QByteArray("I.dll") << false;
    QTest::newRow("dotless i against i") << QByteArray("ı.dll") << QByteArray("i.dll") << false;
    QTest::newRow("dotted I against i") << QByteArray("İ.dll") << QByteArray("i.dll") << false;
    QTest::newRow("dotted I against I") << QByteArray("İ.dll") << QByteArray("I.dll") << false;
    // Written as bytes because U+212A looks like a plain K. Unicode folds it to k.
    QTest::newRow("Kelvin sign against k")
        << QByteArray("\xe2\x84\xaa.dll") << QByteArray("k.dll") << false;
    QTest::newRow("Kelvin sign against K")
        << QByteArray("\xe2\x84\xaa.dll") << QByteArray("K.dll") << false;
    QTest::newRow("long s against s") << QByteArray("ſ.dll") << QByteArray("s.dll") << false;
    QTest::newRow("long s against S") << QByteArray("ſ.dll") << QByteArray("S.dll") << false;
    QTest::newRow("micro sign against mu") << QByteArray("µ.dll") << QByteArray("Μ.dll") << false;
    QTest::newRow("sharp s against SS")
        << QByteArray("straße.dll") << QByteArray("STRASSE.dll") << false;
    QTest::newRow("sharp s kept") << QByteArray("straße.dll") << QByteArray("STRAßE.DLL") << true;
    // U+10428 and U+10400 are a case pair in Unicode, but each is two surrogates in UTF-16, and a
    // lone surrogate has no upper case.
    QTest::newRow("beyond the BMP, unit by unit")
        << QByteArray("\xf0\x90\x90\xa8.dll") << QByteArray("\xf0\x90\x90\x80.dll") << false;
    QTest::newRow("not UTF-8, against its upper case")
        << QByteArray("\xe4pfel.dll") << QByteArray("\xc4PFEL.DLL") << false;
    // Only the ASCII letters differ, and still the names are two: bytes that are not UTF-8 match
    // only themselves.
    QTest::newRow("not UTF-8, ASCII letters kept")
        << QByteArray("\xe4pfel.dll") << QByteArray("\xe4PFEL.dll") << false;
    QTest::newRow("not UTF-8, the same bytes")
        << QByteArray("\xe4pfel.dll") << QByteArray("\xe4pfel.dll") << true;
}
