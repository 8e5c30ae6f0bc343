// A label lane on its own (no lane item, so no views): the labels a reach
// finds by search are those a scan of every label finds, over edge cases and
// zooms; and after a rebuild with other labels, the texts, positions,
// decisions and selection are those of the labels added.

#include <QQmlEngine>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "timeline/ItemViewFactory.h"
#include "timeline/MarkerLane.h"

using vand::qt::ItemViewFactory;
using vand::qt::MarkerLabel;
using vand::qt::MarkerLane;

namespace {

struct Placed
{
    int position = 0;
    std::string text;
};

// A reach at a zoom: [left, right] in content pixels; at a new zoom, the
// label decisions are made again unless `decide` is false.
struct Reach
{
    double scale = 1.0;
    double left = 0.0;
    double right = 0.0;
    bool decide = true;
};

struct ReachCase
{
    std::vector<Placed> labels;
    std::vector<Reach> reaches;
    // Before the second reach, one more label is added at the first one's
    // place.
    bool addLater = false;
};

// The labels in reach by the rule, over every label.
std::set<std::size_t> ScanReach(const MarkerLane& lane, double scale, double left, double right, ItemViewFactory* views)
{
    std::set<std::size_t> in;
    for (std::size_t i = 0; i < lane.Size(); ++i) {
        const MarkerLabel label = lane.Label(i);
        if (i + 1 < lane.Size() && label.IsCoveredBy(lane.Label(i + 1), scale))
            continue;
        const double start = label.ExtentLeft(scale);
        if (vand::qt::ExtentInReach(
                start, [&] { return label.ExtentRight(scale, views); }, left, right))
            in.insert(i);
    }
    return in;
}

std::set<std::size_t> WithItems(const MarkerLane& lane)
{
    std::set<std::size_t> with;
    for (std::size_t i = 0; i < lane.Size(); ++i) {
        if (lane.Item(i))
            with.insert(i);
    }
    return with;
}

std::vector<Placed> Spaced(int first, int count, int step, const std::string& text)
{
    std::vector<Placed> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first + i * step, text + std::to_string(i)});
    return out;
}

} // namespace

Q_DECLARE_METATYPE(ReachCase)

class TestMarkerLane : public QObject
{
    Q_OBJECT

    QQmlEngine engine_;
    std::shared_ptr<ItemViewFactory> views_ = std::make_shared<ItemViewFactory>(&engine_);

private slots:
    void reachFoundBySearchIsTheScannedOne_data()
    {
        QTest::addColumn<ReachCase>("lane");
        const std::string longText(300, 'W'); // some thousands of pixels
        std::vector<Placed> longFirst{{0, " " + longText}};
        for (const Placed& p : Spaced(40, 60, 20, " m"))
            longFirst.push_back(p);
        std::vector<Placed> crowded = Spaced(0, 20, 30, " a");
        for (int i = 0; i < 30; ++i)
            crowded.push_back({700, " same" + std::to_string(i)});
        for (const Placed& p : Spaced(710, 20, 1, " b"))
            crowded.push_back(p);
        // At 1/100 the long label and the next two share a pixel as diamonds.
        std::vector<Placed> hidden{{0, " " + longText}, {20, " x"}, {40, " y"}};
        for (const Placed& p : Spaced(20000, 5, 500, " far"))
            hidden.push_back(p);

        QTest::newRow("no labels") << ReachCase{{}, {{1.0, 0, 100}, {1.0, -50, 50}}};
        QTest::newRow("all left of the reach")
            << ReachCase{Spaced(0, 10, 10, " l"), {{1.0, 5000, 6000}, {2.0, 5000, 6000}}};
        QTest::newRow("all right of the reach")
            << ReachCase{Spaced(1000, 10, 10, " r"), {{1.0, 0, 100}, {0.5, -100, 400}}};
        QTest::newRow("a long label far left reaches in")
            << ReachCase{longFirst, {{1.0, 900, 1000}, {1.0, 1100, 1200}, {1.0, 0, 60}, {1.0, 5000, 6000}}};
        QTest::newRow("equal positions") << ReachCase{
            crowded, {{1.0, 690, 720}, {1.0, 696, 696}, {1.0, 697, 800}, {0.1, 60, 75}}};
        QTest::newRow("reach ends on label starts")
            << ReachCase{Spaced(0, 50, 10, " e"), {{1.0, 96, 196}, {1.0, 95.5, 196.5}, {2.0, 16, 16}}};
        QTest::newRow("positions out of order")
            << ReachCase{{{300, " c"}, {100, " a"}, {200, " b"}, {200, " d"}}, {{1.0, 150, 250}, {1.0, 0, 500}}};
        QTest::newRow("a zoom uncovers a long label")
            << ReachCase{hidden, {{0.01, 150, 250}, {1.0, 1500, 1600}, {0.01, 150, 250}, {1.0, 1500, 1600}}};
        QTest::newRow("a zoom before the decisions are made again")
            << ReachCase{hidden, {{0.01, -10, 250}, {1.0, -100, 100, false}, {0.01, -10, 250, false}}};
        QTest::newRow("new labels before the decisions are made again")
            << ReachCase{hidden, {{0.01, -10, 250}, {0.01, -10, 250, false}}, true};
    }

    // Guards the search's bounds: a label whose text reaches in from far left,
    // a reach past every label, labels sharing a pixel, a zoom that changes
    // which labels are covered, and the pass over the uncovered labels only
    // where the decisions are not made again after a zoom or a new label.
    void reachFoundBySearchIsTheScannedOne()
    {
        QFETCH(ReachCase, lane);
        MarkerLane markers(true, &engine_, views_);
        markers.Reserve(lane.labels.size());
        for (const Placed& p : lane.labels)
            markers.Add(nullptr, p.text, p.position);
        double scale = -1.0;
        for (std::size_t r = 0; r < lane.reaches.size(); ++r) {
            const Reach& reach = lane.reaches[r];
            if (reach.scale != scale) {
                scale = reach.scale;
                markers.SetViewScale(scale);
                if (reach.decide)
                    markers.UpdateLabels();
            }
            if (lane.addLater && r == 1)
                markers.Add(nullptr, " added", lane.labels.back().position);
            markers.UpdateReach(reach.left, reach.right, reach.left, reach.right);
            markers.MakeWaiting(markers.Size(), false);
            const std::set<std::size_t> expected = ScanReach(markers, scale, reach.left, reach.right, views_.get());
            const QByteArray where = QByteArray::number(reach.left) + ".." + QByteArray::number(reach.right) + " at "
                                     + QByteArray::number(scale);
            QVERIFY2(WithItems(markers) == expected, where);
            QVERIFY2(markers.Items().size() == expected.size(), where);
            QVERIFY(!markers.HasWaiting());
        }
    }

    // Guards the lane-wide text buffer and the label records across rebuilds
    // with more and fewer labels: no text runs into its neighbour, none stays
    // from the last build.
    void rebuildKeepsEachLabelsOwnState()
    {
        MarkerLane markers(true, &engine_, views_);
        const std::vector<std::vector<Placed>> builds{
            {{10, " Intro"}, {12, " Letter A"}, {200, " B"}},
            {{0, ""},
             {0, " \xc3\x84rger \xe2\x80\x94 long enough to need its own room"},
             {5, " C"},
             {300, " "},
             {301, " D"},
             {900, " last"}},
            {{40, " only"}},
            {},
            {{7, " x"}, {100, " yy"}},
        };
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const std::vector<Placed>& build = builds[b];
            markers.Clear();
            markers.SetViewScale(1.0);
            markers.Reserve(build.size(), 8);
            for (const Placed& p : build)
                markers.Add(nullptr, p.text, p.position);
            markers.UpdateLabels();
            QCOMPARE(markers.Size(), build.size());
            for (std::size_t i = 0; i < build.size(); ++i) {
                const MarkerLabel label = markers.Label(i);
                QCOMPARE(std::string(label.text), build[i].text);
                QCOMPARE(label.basePosition, build[i].position);
                QVERIFY(!label.selected);
                // The decision by the rule, on the text as added.
                MarkerLabel added;
                added.text = build[i].text;
                added.basePosition = build[i].position;
                const bool fits =
                    i + 1 == build.size() || added.EndsBefore(qRound(1.0 * build[i + 1].position), 1.0, views_.get());
                QVERIFY2(label.labelVisible == fits, build[i].text.c_str());
            }
            // Every other label selected; the last of them comes back.
            const auto last = markers.Select([](const MarkerLabel& label) { return label.basePosition % 2 == 0; });
            std::size_t lastEven = build.size();
            for (std::size_t i = 0; i < build.size(); ++i) {
                QCOMPARE(markers.Label(i).selected, build[i].position % 2 == 0);
                if (build[i].position % 2 == 0)
                    lastEven = i;
            }
            QCOMPARE(last.has_value(), lastEven < build.size());
            if (last)
                QCOMPARE(std::string(last->text), build[lastEven].text);
            // A controller made for a label shows its text and state.
            markers.UpdateReach(-1e9, 1e9, -1e9, 1e9);
            markers.MakeWaiting(build.size(), false);
            for (std::size_t i = 0; i < build.size(); ++i) {
                if (auto* item = markers.Item(i)) {
                    QCOMPARE(item->GetLabelText(), QString::fromStdString(build[i].text));
                    QCOMPARE(item->IsSelected(), markers.Label(i).selected);
                    QCOMPARE(item->IsLabelVisible(), markers.Label(i).labelVisible);
                }
            }
            QCOMPARE(markers.Items().size(), ScanReach(markers, 1.0, -1e9, 1e9, views_.get()).size());
        }
    }
};

QTEST_MAIN(TestMarkerLane)
#include "tst_markerlane.moc"
