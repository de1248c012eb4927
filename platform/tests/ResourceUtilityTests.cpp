#include "platform/ResourceUtility.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <ostream>
#include <string>

// Fixtures in platform/tests/res, compiled into this binary: xml/90001 plain text, 90002 text with
// a zero byte inside, 90003 empty, 90004 starting with a zero byte, 90005 large enough to be stored
// compressed; png/90001 a 2x1 picture (red, blue), 90002 not a picture, 90003 empty.
namespace
{
struct XmlCase
{
    const char* name;
    int id;
    std::string expected;
};

void PrintTo(const XmlCase& c, std::ostream* os)
{
    *os << c.name << " (id " << c.id << ")";
}

std::string LargeTable()
{
    std::string text = "<LUT>";
    for (int i = 0; i < 300; ++i)
        text += "<Color Red=\"1\" Green=\"2\" Blue=\"3\"/>";
    return text + "</LUT>";
}

class LoadXMLTest : public ::testing::TestWithParam<XmlCase>
{
};

TEST_P(LoadXMLTest, ReturnsTheBytesUpToTheFirstZeroByte)
{
    EXPECT_EQ(ResourceUtility::LoadXML(GetParam().id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, LoadXMLTest,
    ::testing::Values(
        XmlCase{"Missing", 89999, ""},
        XmlCase{"NoZeroByteWholeSize", 90001, R"(<?xml version="1.0"?><LUT><Color Red="1" Green="2" Blue="3"/></LUT>)"},
        XmlCase{"ZeroByteInside", 90002, "<LUT/>"},
        XmlCase{"Empty", 90003, ""},
        XmlCase{"ZeroByteFirst", 90004, ""},
        XmlCase{"StoredCompressed", 90005, LargeTable()},
        XmlCase{"NegativeId", -90001, ""}),
    [](const ::testing::TestParamInfo<XmlCase>& info) { return std::string(info.param.name); });

TEST(LoadPNG, DecodesAPicture)
{
    QImage image;
    ASSERT_TRUE(ResourceUtility::LoadPNG(90001, image));
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1, 0)), QColor(0, 0, 255));
}

TEST(LoadPNG, EmptiesTheImageFirstAndReportsOnlyMissingOrEmptyResources)
{
    struct Case
    {
        int id;
        bool result;
    };
    // Not a picture: true with an empty image; missing or empty resource: false.
    for (const Case c : {Case{90002, true}, Case{90003, false}, Case{89999, false}})
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        EXPECT_EQ(ResourceUtility::LoadPNG(c.id, image), c.result) << c.id;
        EXPECT_TRUE(image.isNull()) << c.id;
    }
}

TEST(Resources, EveryFileUnderResIsCompiledIntoTheBinary)
{
    // Reaching here through platform's static link shows kastorin_resources really carries its
    // files into executables.
    int checked = 0;
    for (const char* type : {"xml", "png", "doc"})
    {
        QDirIterator files(QString(KASTORIN_RES_DIR "/") + type, QDir::Files);
        while (files.hasNext())
        {
            QFile source(files.next());
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            QFile compiled(QString(":/%1/%2").arg(type, files.fileName()));
            ASSERT_TRUE(compiled.open(QIODevice::ReadOnly)) << compiled.fileName().toStdString();
            EXPECT_EQ(compiled.readAll(), source.readAll()) << compiled.fileName().toStdString();
            ++checked;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "res/ holds no resources yet";
}
} // namespace
