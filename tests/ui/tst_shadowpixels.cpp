// The shadows of the component library draw the pixels of Qt's own graphical
// effects: each size the views use, drop and inner, and sizes of no view (the
// passes that work their weights out per pixel), side by side with
// DropShadow / InnerShadow of Qt5Compat.GraphicalEffects at the same
// parameters. Needs a GL renderer (run under Xvfb, QT_QPA_PLATFORM=xcb):
// the software renderer draws no shader effects. CTest runs it at device
// pixel ratios 1, 2 and 1.5 (QT_SCALE_FACTOR).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <algorithm>
#include <memory>

#include "QmlWarningGuard.h"
#include "ui/QmlEngineSetup.h"

namespace {

// Per pixel and channel, out of 255: what rounding in the blurs' weights and
// the GPU's texture filtering may move a pixel by.
constexpr int kTolerance = 2;

constexpr int kCell = 160;  // each picture's side, in logical pixels
constexpr int kMargin = 50; // room for the blur and the offsets around the caster

struct Difference
{
    int largest = 0; // the largest difference of any channel of any pixel
    int over = 0;    // pixels with a channel differing by more than the tolerance
    QPoint worst;
};

Difference Compare(const QImage& a, const QImage& b, int tolerance)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channel = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (channel > d.largest) {
                d.largest = channel;
                d.worst = QPoint(x, y);
            }
            if (channel > tolerance)
                ++d.over;
        }
    }
    return d;
}

// One cell of the scene: the caster at the same place in every cell, and
// `effect` filling it with the row's properties (none: the caster alone).
QString Cell(int index, const QString& caster, const QString& effect, const QString& properties)
{
    QString cell = QStringLiteral("Item { width: %1; height: %1\n"
                                  "  Item { id: box%2; x: %3; y: %3; width: childrenRect.width;"
                                  " height: childrenRect.height\n"
                                  "    %4 }\n")
                       .arg(kCell)
                       .arg(index)
                       .arg(kMargin)
                       .arg(caster);
    if (!effect.isEmpty())
        cell +=
            QStringLiteral("  %1 { anchors.fill: box%2; source: box%2; %3 }\n").arg(effect).arg(index).arg(properties);
    return cell + "}\n";
}

// A window of three cells side by side on white: the library's Vand<effect>,
// Qt's `effect` and the caster alone.
QByteArray Scene(const QString& caster, const QString& effect, const QString& properties)
{
    return QStringLiteral("import QtQuick\nimport Qt5Compat.GraphicalEffects as Qt5\nimport com.tarnwick.vand_ui\n"
                          "Window { width: %1; height: %2; color: \"white\"; visible: true\n"
                          "  Row {\n%3%4%5  }\n}\n")
        .arg(3 * kCell)
        .arg(kCell)
        .arg(Cell(0, caster, "Vand" + effect, properties), Cell(1, caster, "Qt5." + effect, properties),
             Cell(2, caster, QString(), QString()))
        .toUtf8();
}

} // namespace

class TestShadowPixels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { vand::qt::PrepareQmlEngine(engine); }

    // Runs first, while nothing in the process has loaded Qt's graphical
    // effects: the library's shadows need none of that module's files. The
    // meter's glow once took two shaders from that module's resources and
    // drew nothing without them.
    void shadowsDrawWithoutTheGraphicalEffectsModule_data()
    {
        QTest::addColumn<QByteArray>("scene"); // an item whose `shown` property turns its effect on and off

        QTest::newRow("level meter's glow") << QByteArray(
            "VolumeIndicatorSegmented { width: 240; height: 20; segments: 10; segmentHeight: 10; value: 1\n"
            " enableInnerGlow: shown; property bool shown: false }");
        QTest::newRow("button's drop shadow") << QByteArray(
            "Item { id: scene; width: 100; height: 60; property bool shown: false\n"
            " Rectangle { id: tile; x: 20; y: 15; width: 50; height: 25; radius: 3; color: \"#5a6a7a\" }\n"
            " VandDropShadow { anchors.fill: tile; source: tile; z: -1; radius: 8; samples: 16; visible: scene.shown\n"
            "  horizontalOffset: 2; verticalOffset: 2; color: \"#66000000\"; cached: true } }");
    }

    void shadowsDrawWithoutTheGraphicalEffectsModule()
    {
        QFETCH(QByteArray, scene);
        QVERIFY2(!QFile::exists(":/qt-project.org/imports/Qt5Compat/GraphicalEffects/shaders_ng"),
                 "the graphical effects' module was loaded before this test: run it first, in a process of its own");
        vand::test::QmlWarningGuard guard;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport com.tarnwick.vand_ui\n"
                          "Window { width: 260; height: 80; color: \"#e8e8e8\"; visible: true\n "
                              + scene + " }\n",
                          QUrl("qrc:/test/Alone.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software,
                 "shader effects need a GL renderer (run under Xvfb with QT_QPA_PLATFORM=xcb)");
        QQuickItem* item = window->contentItem()->childItems().value(0);
        QVERIFY(item);

        const QImage plain = window->grabWindow();
        QVERIFY(item->setProperty("shown", true));
        const QImage shaded = window->grabWindow();
        QVERIFY(!plain.isNull() && plain.size() == shaded.size());
        const Difference d = Compare(plain, shaded, 16);
        QVERIFY2(d.over >= 20, qPrintable(QStringLiteral("the effect changed %1 pixels by more than 16").arg(d.over)));
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

    void drawsAsQtsOwnEffect_data()
    {
        QTest::addColumn<QString>("caster");
        QTest::addColumn<QString>("effect"); // Qt's; the library's is Vand<effect>
        QTest::addColumn<QString>("properties");

        const QString tile = "Rectangle { width: 50; height: 25; radius: 3; color: \"#5a6a7a\";"
                             " border.color: \"#303840\" }";
        const QString handle = "Rectangle { width: 18; height: 18; radius: 9; color: \"#d0d0d0\" }";
        const QString column = "Rectangle { width: 40; height: 60; color: \"#303030\";"
                               " Rectangle { x: 10; width: 20; height: 30; color: \"#707070\" } }";
        // Inside a plain shape the inner shadow shows at its rounded corners
        // alone; a ring shows its blur all along the hole's edge.
        const QString ring = "Rectangle { width: 80; height: 44; radius: 4; color: \"transparent\";"
                             " border.width: 14; border.color: \"#40a040\" }";
        const QString blob = "Rectangle { width: 56; height: 40; radius: 12; color: \"#c04040\";"
                             " Rectangle { x: 8; y: 8; width: 20; height: 12; color: \"#80ffffff\" } }";

        // The shadows of the views, each at its size. Their colours are
        // translucent black: opaque black on white shows a difference in the
        // blur at its largest (the colour only scales it).
        QTest::newRow("graphic button") << tile << QString("DropShadow")
                                        << QString("radius: 8; samples: 16; spread: 0; color: \"black\";"
                                                   " horizontalOffset: 2; verticalOffset: 2;"
                                                   " transparentBorder: true; cached: true");
        QTest::newRow("slider handle") << handle << QString("DropShadow")
                                       << QString("radius: 8; samples: 20; spread: 0; color: \"black\";"
                                                  " transparentBorder: true");
        QTest::newRow("combo box") << tile << QString("DropShadow")
                                   << QString("radius: 8; samples: 32; spread: 0; color: \"black\";"
                                              " horizontalOffset: 1; verticalOffset: 2;"
                                              " transparentBorder: true; cached: true");
        QTest::newRow("transport bar frame") << tile << QString("DropShadow")
                                             << QString("radius: 8.0; samples: 32; spread: 0; color: \"black\";"
                                                        " horizontalOffset: 2; verticalOffset: 2;"
                                                        " transparentBorder: true; cached: true");
        QTest::newRow("timeline labels") << column << QString("DropShadow")
                                         << QString("radius: 18; samples: 34; color: \"black\";"
                                                    " horizontalOffset: 4; cached: true");
        QTest::newRow("timeline right edge") << column << QString("DropShadow")
                                             << QString("radius: 18; samples: 34; color: \"black\";"
                                                        " horizontalOffset: -4; cached: true");
        QTest::newRow("level meter's glow") << ring << QString("InnerShadow")
                                            << QString("radius: 22; samples: 32; color: \"yellow\"; cached: true;"
                                                       " smooth: true");
        // Sizes of no view: the passes that work their weights out per pixel.
        QTest::newRow("other drop shadow") << blob << QString("DropShadow")
                                           << QString("radius: 5; samples: 11; spread: 0.3; color: \"#c0102080\";"
                                                      " horizontalOffset: -3; verticalOffset: 5");
        QTest::newRow("drop shadow without a transparent border")
            << blob << QString("DropShadow")
            << QString("radius: 6; samples: 12; color: \"#80000000\"; transparentBorder: false");
        QTest::newRow("other inner shadow") << ring << QString("InnerShadow")
                                            << QString("radius: 6; samples: 12; color: \"#202080\";"
                                                       " horizontalOffset: 3; verticalOffset: -2");
    }

    void drawsAsQtsOwnEffect()
    {
        QFETCH(QString, caster);
        QFETCH(QString, effect);
        QFETCH(QString, properties);

        vand::test::QmlWarningGuard guard;
        QQmlComponent component(&engine);
        component.setData(Scene(caster, effect, properties), QUrl("qrc:/test/Shadows.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software,
                 "shader effects need a GL renderer (run under Xvfb with QT_QPA_PLATFORM=xcb)");

        const QImage picture = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!picture.isNull());
        const int side = picture.height();
        QCOMPARE(picture.width(), 3 * side);
        const QImage ours = picture.copy(0, 0, side, side);
        const QImage theirs = picture.copy(side, 0, side, side);
        const QImage plain = picture.copy(2 * side, 0, side, side);

        // Qt's effect drew something, or the comparison proves nothing.
        QVERIFY2(Compare(theirs, plain, 16).over >= 20, "Qt's effect drew no shadow");
        const Difference d = Compare(ours, theirs, kTolerance);
        if (d.over > 0) {
            const QString stem = QStringLiteral("%1/shadow-%2-").arg(QDir::tempPath(), QTest::currentDataTag());
            ours.save(stem + "ours.png");
            theirs.save(stem + "qt.png");
        }
        QVERIFY2(d.over == 0, qPrintable(QStringLiteral("%1 pixels differ by more than %2; the largest difference, "
                                                        "%3, is at (%4, %5) of %6 x %6 (pictures in %7*)")
                                             .arg(d.over)
                                             .arg(kTolerance)
                                             .arg(d.largest)
                                             .arg(d.worst.x())
                                             .arg(d.worst.y())
                                             .arg(side)
                                             .arg(QDir::tempPath() + "/shadow-")));
        QVERIFY2(guard.warnings().isEmpty(), qPrintable(guard.warnings().join('\n')));
    }

private:
    QQmlEngine engine;
};

QTEST_MAIN(TestShadowPixels)
#include "tst_shadowpixels.moc"
