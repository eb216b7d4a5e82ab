#include <QTest>

#include <string>
#include <vector>

#include "UiTest.h"
#include "catalogue/ManifestReader.h"
#include "ui/HostLines.h"

namespace plugwell::test {
using namespace Qt::Literals::StringLiterals;

namespace {

// "PHXS [22.0,99.9];ILST 25.0": a manifest's host list, one entry per ';'.
std::vector<ManifestHost> declared(const QString& text) {
    std::vector<ManifestHost> hosts;
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const std::string code = entry.section(QLatin1Char(' '), 0, 0).toStdString();
        const std::string version = entry.section(QLatin1Char(' '), 1).toStdString();
        hosts.push_back({code, version, readVersionRange(version)});
    }
    return hosts;
}

const AdobeApp kPhotoshop{"25.0", "Adobe Photoshop 2024", "PHXS", std::nullopt, "photoshop"};
const AdobeApp kIllustrator{"28.0", "Adobe Illustrator 2024", "ILST", std::nullopt, "illustrator"};

}  // namespace

// The lines the summary and the details pane show for a manifest's hosts.
class HostLinesTest : public QObject {
    Q_OBJECT

private slots:
    void oneLinePerHostApplication_data() {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("PHSP and PHXS are one Photoshop")
            << u"PHSP [22.0,99.9];PHXS [22.0,99.9]"_s << u"Photoshop 2024 (25.0) — fits"_s;
        QTest::newRow("repeated entries are merged")
            << u"PHXS [22.0,99.9];ILST [25.0,99.9];PHXS [22.0,99.9];ILST [25.0,99.9];PHXS [22.0,99.9]"_s
            << u"Photoshop 2024 (25.0) — fits\nIllustrator 2024 (28.0) — fits"_s;
        QTest::newRow("out of range, in words")
            << u"PHXS [26.0,26.9]"_s << u"Photoshop 2024 (25.0) — does not fit: it takes 26.0 to 26.9"_s;
        QTest::newRow("a bare version is a minimum")
            << u"PHXS 26.0"_s << u"Photoshop 2024 (25.0) — does not fit: it takes 26.0 or later"_s;
        QTest::newRow("an open bound is named")
            << u"PHXS [26.0,27.0)"_s
            << u"Photoshop 2024 (25.0) — does not fit: it takes 26.0 or later and before 27.0"_s;
        QTest::newRow("two ranges of one product")
            << u"PHXS [20.0,21.9];PHSP [26.0,99.9]"_s
            << u"Photoshop 2024 (25.0) — does not fit: it takes 20.0 to 21.9 or 26.0 to 99.9"_s;
        QTest::newRow("not installed")
            << u"AEFT [22.0,99.9]"_s << u"After Effects 22.0 to 99.9 — not installed"_s;
        QTest::newRow("no range") << u"IDSN"_s << u"InDesign (any version) — not installed"_s;
        QTest::newRow("a code CEP does not know")
            << u"AEFX [22.0,99.9]"_s << u"AEFX — not a host code CEP knows (AEFT is close)"_s;
    }
    void oneLinePerHostApplication() {
        QFETCH(QString, hosts);
        QFETCH(QString, expected);
        const QList<HostLine> lines =
            hostLines(declared(hosts), {kPhotoshop, kIllustrator}, nullptr, HostTense::Installed);
        QCOMPARE(joinedText(lines), expected);
        // The codes only in the tooltip, each as the manifest writes it, once.
        const QString tip = joinedToolTip(lines);
        QVERIFY2(tip.startsWith(u"The manifest names "_s), qPrintable(tip));
        QVERIFY2(!joinedText(lines).contains(u"PHXS"_s), qPrintable(joinedText(lines)));
        QCOMPARE(tip.count(u"PHXS [22.0,99.9]"_s), hosts.contains(u"PHXS [22.0,99.9]"_s) ? 1 : 0);
    }

    // With the load model's verdict: whether each host loads it, its reason in a few words and
    // in full in the tooltip.
    void loadVerdictDecidesTheState() {
        LoadVerdict verdict;
        verdict.hosts.push_back({kPhotoshop, std::string("11"), true, {}});
        verdict.hosts.push_back(
            {kIllustrator,
             std::string("11"),
             false,
             {{LoadReason::Unsigned, "Tone is not signed.", "Switch debug mode on for CEP 11."}}});
        const std::vector<ManifestHost> hosts = declared(u"PHXS [22.0,99.9];ILST [25.0,99.9]"_s);
        const QList<HostLine> now =
            hostLines(hosts, {kPhotoshop, kIllustrator}, &verdict, HostTense::Installed);
        QCOMPARE(
            joinedText(now),
            u"Photoshop 2024 (25.0) — loads\nIllustrator 2024 (28.0) — does not load: unsigned, and debug "
            u"mode is off"_s);
        QVERIFY(now[1].toolTip.startsWith(u"Tone is not signed. Switch debug mode on for CEP 11."_s));
        const QList<HostLine> before =
            hostLines(hosts, {kPhotoshop, kIllustrator}, &verdict, HostTense::BeforeInstall);
        QCOMPARE(before[0].text, u"Photoshop 2024 (25.0) — will load"_s);

        // What stops it everywhere is told first, in every host's line.
        verdict.reasons.push_back({LoadReason::Shadowed, "The copy for you is used.", "Remove one copy."});
        verdict.hosts[0].loads = false;
        const QList<HostLine> shadowed =
            hostLines(hosts, {kPhotoshop, kIllustrator}, &verdict, HostTense::Installed);
        QCOMPARE(joinedText(shadowed),
                 u"Photoshop 2024 (25.0) — does not load: the other installed copy is used\n"
                 u"Illustrator 2024 (28.0) — does not load: the other installed copy is used"_s);
    }
};

PLUGWELL_UI_TEST(HostLinesTest);

}  // namespace plugwell::test

#include "HostLinesTest.moc"
