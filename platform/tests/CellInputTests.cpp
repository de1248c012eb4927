/*
 * Tests the wheel accumulator, the series drag record and the cursor table, mostly by running
 * tables of inputs and expected results through them. The wheel and record tests work on plain
 * values, and their cases name themselves through SCOPED_TRACE when they fail. The cursor test
 * creates cursors and pixmaps, so it needs a GUI application object to exist before it runs.
 */
#include "platform/CursorTable.h"
#include "platform/SeriesDragRecord.h"
#include "platform/WheelAccumulator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <string>
#include <vector>

TEST(WheelAccumulator, SmallDeltasAddUpToWholeNotches)
{
    // One call of Add: the delta passed in, the whole notches returned and the rest left behind.
    struct Step
    {
        int delta;
        int whole;
        int rest;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // Steps within a case build on each other. In the carried remainder case, 100 + 100 = 200
    // returns 120 and keeps 80, then 80 + 50 = 130 returns 120 and keeps 10. In the last case 119
    // + 2147483647 exceeds 2147483640, the largest multiple of 120 an int can hold, so the result
    // is capped there and the rest dropped; the smallest int then gives -2147483640 and leaves -8.
    const std::vector<Case> cases = {
        {"classic notches pass at once", {{120, 120, 0}, {-240, -240, 0}, {360, 360, 0}}},
        {"touchpad deltas of 40", {{40, 0, 40}, {40, 0, 80}, {40, 120, 0}, {40, 0, 40}}},
        {"remainder carried past a notch", {{100, 0, 100}, {100, 120, 80}, {50, 120, 10}}},
        {"negative deltas", {{-70, 0, -70}, {-70, -120, -20}}},
        {"reversal drops the rest", {{100, 0, 100}, {-30, 0, -30}, {-100, -120, -10}}},
        {"zero keeps the rest", {{60, 0, 60}, {0, 0, 60}, {60, 120, 0}}},
        {"extreme delta does not overflow", {{119, 0, 119}, {2147483647, 2147483640, 0}, {-2147483647 - 1, -2147483640, -8}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new accumulator for each case, so no rest carries over from the one before.
        WheelAccumulator accumulator;
        for (std::size_t i = 0; i < test.steps.size(); ++i)
        {
            const Step& step = test.steps[i];
            EXPECT_EQ(accumulator.Add(step.delta), step.whole) << "step " << i;
            EXPECT_EQ(accumulator.GetRest(), step.rest) << "step " << i;
        }
    }
}

namespace
{
// Takes ints because a braced list of char would reject 0xFF as narrowing where char is signed;
// the cast keeps the low byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}
} // namespace

TEST(SeriesDragRecord, WritesThreeLittleEndianLengthPrefixedTexts)
{
    // An empty text still writes its four length bytes, so a record holds three fields whatever
    // the texts are.
    const QByteArray record = SeriesDragRecord::Write("P1", "1.2", "");
    EXPECT_EQ(record, Bytes({2, 0, 0, 0, 'P', '1', 3, 0, 0, 0, '1', '.', '2', 0, 0, 0, 0}));

    const std::string longUid(300, '9'); // length 300 = 0x12C
    // A length above 255 fills two bytes and so shows their order: 0x2C comes before 0x01.
    const QByteArray longRecord = SeriesDragRecord::Write("", longUid, "x");
    EXPECT_EQ(longRecord.left(8), Bytes({0, 0, 0, 0, 0x2C, 0x01, 0, 0}));

    SeriesDragRecord reader(longRecord);
    // The marker text in d would reveal a failed read that cleared or overwrote its argument.
    std::string a, b, c, d = "untouched";
    EXPECT_TRUE(reader.ReadField(a));
    EXPECT_TRUE(reader.ReadField(b));
    EXPECT_TRUE(reader.ReadField(c));
    EXPECT_FALSE(reader.ReadField(d)); // nothing left
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, longUid);
    EXPECT_EQ(c, "x");
    EXPECT_EQ(d, "untouched");
}

TEST(SeriesDragRecord, ReaderRefusesFieldsThatDoNotFitTheData)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        bool ok;
        std::string text;
    };
    // The bytes FF FF FF FF read as -1, while FF FF FF 7F is the largest positive length, which
    // only the comparison with the remaining bytes refuses. The plain text starts with "1.2.",
    // which reads as the length 0x2E322E31, far more than the 9 bytes after it.
    const std::vector<Case> cases = {
        {"exact fit", Bytes({3, 0, 0, 0, 'a', 'b', 'c'}), true, "abc"},
        {"text ends at its first zero byte", Bytes({4, 0, 0, 0, 'a', 0, 'c', 'd'}), true, "a"},
        {"empty data", QByteArray(), false, ""},
        {"length cut short", Bytes({3, 0, 0}), false, ""},
        {"length one past the data", Bytes({4, 0, 0, 0, 'a', 'b', 'c'}), false, ""},
        {"negative length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), false, ""},
        {"huge length", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a'}), false, ""},
        {"plain text from another program", QByteArray("1.2.840.10008"), false, ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SeriesDragRecord reader(test.data);
        std::string text = "";
        EXPECT_EQ(reader.ReadField(text), test.ok);
        EXPECT_EQ(text, test.text);
    }

    // A refused field consumes nothing: the first field read, the second refused twice.
    SeriesDragRecord reader(Bytes({1, 0, 0, 0, 'p', 9, 0, 0, 0, 's'}));
    // The first field uses 5 of the 10 bytes; the second then claims 9 bytes with only one behind
    // its length.
    std::string text;
    EXPECT_TRUE(reader.ReadField(text));
    EXPECT_FALSE(reader.ReadField(text));
    EXPECT_FALSE(reader.ReadField(text));
    EXPECT_EQ(text, "p");
}

TEST(CursorTable, StandardShapesMapToQtAndToolCursorsAreDrawnWithTheirHotSpots)
{
    struct Standard
    {
        int id;
        Qt::CursorShape shape;
    };
    for (const Standard& s : {Standard{1501, Qt::ArrowCursor}, Standard{1505, Qt::SizeHorCursor},
                              Standard{1506, Qt::SizeBDiagCursor}, Standard{1507, Qt::SizeFDiagCursor},
                              Standard{1508, Qt::SizeVerCursor}, Standard{1515, Qt::SizeAllCursor},
                              Standard{1517, Qt::OpenHandCursor}, Standard{1521, Qt::CrossCursor}})
    {
        EXPECT_EQ(CursorTable::GetCursor(s.id).shape(), s.shape) << s.id;
        EXPECT_TRUE(CursorTable::HasOwnShape(s.id)) << s.id;
    }

    struct DrawnCase
    {
        int id;
        QPoint hotSpot;
    };
    // QCursor centres the hot spot when none is given, so the off-centre ones, (10, 27) and (15,
    // 12), prove that it is set explicitly.
    for (const DrawnCase& d : {DrawnCase{1513, {16, 16}}, DrawnCase{1519, {10, 27}}, DrawnCase{1528, {16, 16}},
                               DrawnCase{1529, {16, 16}}, DrawnCase{1539, {16, 16}}, DrawnCase{1540, {15, 12}}})
    {
        SCOPED_TRACE(d.id);
        const QCursor cursor = CursorTable::GetCursor(d.id);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), d.hotSpot);
        const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Stops the test here on a wrong size, since the loops below read pixels up to (31, 31).
        ASSERT_EQ(image.size(), QSize(32, 32));
        int white = 0, black = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const QRgb p = image.pixel(x, y);
                // Only nearly opaque pixels count, and greys from 60 to 200 count as neither white
                // nor black.
                if (qAlpha(p) > 200 && qGray(p) > 200)
                    ++white;
                if (qAlpha(p) > 200 && qGray(p) < 60)
                    ++black;
            }
        // Visible on dark and on light backgrounds: white strokes with a black rim.
        EXPECT_GT(white, 10);
        EXPECT_GT(black, 10);
        EXPECT_TRUE(CursorTable::HasOwnShape(d.id));
    }

    // Ids without a picture, and ids outside the table, fall back to the arrow.
    for (int id : {1500, 1502, 1541, 0, 2000})
    {
        EXPECT_EQ(CursorTable::GetCursor(id).shape(), Qt::ArrowCursor) << id;
        // The shape alone cannot tell a fallback from id 1501, which is the arrow in its own
        // right; HasOwnShape makes the difference.
        EXPECT_FALSE(CursorTable::HasOwnShape(id)) << id;
    }
}
