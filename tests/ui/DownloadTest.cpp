/*
 * Drives downloading and installing a package through the main window against a local HTTPS server
 * the test controls. It covers success from the download menu, failures by HTTP status, stall,
 * refused connection and unknown certificate authority, progress while a second request is turned
 * away, and cancelling during the transfer or at the question. It also covers addresses that are
 * refused outright. initTestCase makes two certificate sets once. Each init builds a fixture,
 * starts a server with the trusted set, points the toolbar and the window's downloads at it, and
 * makes the product row current. MessageBox answers are queued beforehand and read back
 * afterwards, and expectIdle confirms the window is back at rest.
 */
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "HostFixture.h"
#include "HttpsServer.h"
#include "Packages.h"
#include "UiTest.h"
#include "ZipWriter.h"
#include "app/App.h"
#include "ui/ListBox.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PackageDownloader.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

// Headline that every failure test expects, whatever the cause.
const QString kFailed = u"Lumatone could not be downloaded."_s;
// Path on the test server, appended to its origin to form the address. It is kept as bytes because
// the server records requests as bytes.
const QByteArray kLumatone = "/assets/downloads/Lumatone.zxp";

// A port nothing listens on.
quint16 closedPort() {
    // Listening on port 0 lets the system pick a free port; probe closes on return, leaving a port
    // that was just free and now has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Made once for the whole class in a temporary folder; each set reports problems in error,
        // which is empty on success.
        QVERIFY(m_certificateFolder.isValid());
        m_trusted = TestCertificates::make(m_certificateFolder.path(), u"trusted"_s);
        QVERIFY2(m_trusted.error.isEmpty(), qPrintable(m_trusted.error));
        // A second, separate authority that the window is never told to trust, used for the
        // unknown-authority case.
        m_stranger = TestCertificates::make(m_certificateFolder.path(), u"stranger"_s);
        QVERIFY2(m_stranger.error.isEmpty(), qPrintable(m_stranger.error));
    }

    void init() {
        // RunByStandIn gives the fixture a standIn(), whose scripts the failure test checks stay
        // empty.
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        addHosts(m_fixture->sandbox(), {kPhotoshop});
        m_server = std::make_unique<HttpsServer>(m_trusted);
        QVERIFY(m_server->start());
        // Points the toolbar's download addresses at this server's origin.
        MainToolbar::setDownloadServer(m_server->origin());
        m_window = App::instance()->mainWindow();
        // The test's own authority is trusted by this window alone.
        m_window->downloads().addCaCertificate(m_trusted.authority);
        const QList<QTreeWidgetItem*> rows =
            m_window->products()->findItems(u"Adobe Photoshop 2024"_s, Qt::MatchExactly);
        // Exactly one matching row, made current before each test.
        QCOMPARE(rows.size(), 1);
        m_window->products()->setCurrentItem(rows.first());
    }
    void cleanup() {
        // The borrowed window pointer is cleared before the fixture goes, and the server stops
        // last.
        m_window = nullptr;
        m_fixture.reset();
        m_server.reset();
    }

    void downloadFromTheMenuInstallsThePackage() {
        // Two Action answers are queued, one for the question before downloading and one for the
        // success message.
        m_server->serve(kLumatone, 200, QByteArray::fromStdString(plainPackage("Lumatone")));
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->toolbar()->extensionsItem()->menu()->actions().at(0)->trigger();

        // Checked straight after trigger, so the window is already busy and shows its bar while
        // the transfer is under way.
        QVERIFY(m_window->isDownloading());
        QVERIFY(m_window->operationInProgress()->isVisible());
        // Both queued answers used means both boxes appeared; the long timeout allows for a slow
        // download and install.
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::pendingAnswers(), 0, 20000);
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 2);
        // Asked first: the extension by name, where it comes from and where it goes.
        QCOMPARE(shown[0].text, u"Download Lumatone?"_s);
        QCOMPARE(shown[0].actionCaption, u"Download"_s);
        QVERIFY(shown[0].withCancel);
        // The text names the file, the host taken from the server's origin and a private temporary
        // folder.
        QVERIFY2(shown[0].informative.contains(
                     u"downloads Lumatone.zxp from 127.0.0.1 into a private temporary folder"_s),
                 qPrintable(shown[0].informative));
        QCOMPARE(shown[1].text, u"Extension installed successfully"_s);
        // Exactly one GET, for the package path.
        QCOMPARE(m_server->requests, QList<QByteArray>{"GET " + kLumatone});
        // The file's content must equal the package's name, proving the unpacked files landed in
        // the extensions folder.
        QCOMPARE(readFile(extensions() / "Lumatone" / "index.html"), std::string("Lumatone"));
        QTRY_COMPARE(m_window->extensions()->columnTexts(), QStringList{u"Lumatone"_s});
        expectIdle();
    }

    void failedDownloadShowsTheMessageAndInstallsNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");  // the exact text after "Error:", when known
        QTest::newRow("HTTP status 404") << u"404"_s << u"the server answered with HTTP status 404"_s;
        QTest::newRow("HTTP status 500") << u"500"_s << u"the server answered with HTTP status 500"_s;
        // Not "Operation canceled": nobody cancelled it.
        QTest::newRow("stalled") << u"stalled"_s
                                 << u"The download timed out: the server sent nothing for 0.3 s."_s;
        // Refused and untrusted connections report the system's own wording, so only a non-empty
        // detail is required.
        QTest::newRow("connection refused") << u"refused"_s << QString();
        QTest::newRow("certificate of an unknown authority") << u"untrusted"_s << QString();
    }
    void failedDownloadShowsTheMessageAndInstallsNothing() {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        const QByteArray package = QByteArray::fromStdString(plainPackage("Lumatone"));
        // Built for every row but started only for the untrusted one; when left unstarted, its
        // requests stay empty for the final check.
        HttpsServer stranger(m_stranger);
        QString origin = m_server->origin();
        // The 404 row needs no branch: the path is simply left unserved.
        if (failure == u"500"_s) {
            m_server->serve(kLumatone, 500, "<html>oops</html>");
        } else if (failure == u"refused"_s) {
            origin = u"https://127.0.0.1:%1"_s.arg(closedPort());
        } else if (failure == u"stalled"_s) {
            // Sends the first 10 bytes and then holds until release, so with a 300 ms timeout the
            // transfer hears nothing and times out.
            m_server->serve(kLumatone, 200, package, 10);
            m_window->downloads().downloader().setTimeout(300);
        } else if (failure == u"untrusted"_s) {
            QVERIFY(stranger.start());
            stranger.serve(kLumatone, 200, package);
            origin = stranger.origin();
        }
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        // Called with a full address, so the origin chosen above is the one used.
        m_window->downloadAndInstall(origin + QString::fromLatin1(kLumatone));

        // Waits for the download to end first, then for the second box.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isDownloading(), 20000);
        QTRY_COMPARE(MessageBox::pendingAnswers(), 0);
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 2);
        // The extension in the headline; the server's and the system's words in the details.
        QCOMPARE(shown[1].text, kFailed);
        const QString details = shown[1].informative;
        if (!error.isEmpty()) {
            // A known error must be the exact text ending the details, e.g. "Details: the server
            // answered with HTTP status 500".
            QVERIFY2(details.endsWith(u"Details: "_s + error), qPrintable(details));
        } else {
            QVERIFY2(details.contains(u"Details: "_s) && !details.endsWith(u"Details: "_s),
                     qPrintable(details));
        }
        // The refused certificate ends the connection before any request is made.
        QVERIFY(stranger.requests.isEmpty());
        // Nothing is unpacked and no install script is recorded.
        QVERIFY(fs::is_empty(extensions()));
        QVERIFY(m_fixture->standIn().scripts.empty());
        expectIdle();
    }

    void progressFollowsTheBytesAndASecondDownloadWaitsItsTurn() {
        // A package with a large stored file, so half of it is a good part of the whole.
        ZipWriter zip;
        zip.addDirectory("CSXS/");
        zip.addDeflated("CSXS/manifest.xml",
                        manifestXml("com.example.lumatone", "Lumatone", "1.0", {{"PHXS", "[1,99]"}}));
        // 200,000 bytes stored uncompressed keep the archive large, so pausing at half shows a
        // value well above zero.
        zip.addStored("data.bin", std::string(200'000, 'x'));
        const QByteArray package = QByteArray::fromStdString(toString(zip.bytes()));
        // Counted in bytes of the whole archive; the server pauses there until release.
        const qsizetype half = package.size() / 2;
        m_server->serve(kLumatone, 200, package, half);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->downloadAndInstall(m_server->origin() + QString::fromLatin1(kLumatone));
        QProgressBar* bar = m_window->operationInProgress();
        // The bar counts bytes, so its value reaches half while its maximum is the whole archive's
        // size.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), static_cast<int>(half), 20000);
        QCOMPARE(bar->maximum(), static_cast<int>(package.size()));
        QVERIFY(bar->isVisible());
        // Told in words too, with a Cancel, while the window stays usable.
        const int percent = static_cast<int>(half * 100 / package.size());
        QCOMPARE(m_window->downloads().status()->text(),
                 u"Downloading Lumatone, %1% of %2"_s.arg(percent).arg(
                     QLocale().formattedDataSize(package.size())));
        QVERIFY(m_window->downloads().cancelButton()->isVisible());
        // No modal box is open, so the window stays usable during the transfer.
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Refused while the first runs; the bar goes on showing it.
        m_window->downloadAndInstall(m_server->origin() + u"/assets/downloads/Seamfold.zxp"_s);
        // The short wait gives a second request time to arrive if one were made.
        QTest::qWait(100);
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(bar->value(), static_cast<int>(half));
        // The second call showed no box; the one answer left is for the first download's success
        // message.
        QCOMPARE(MessageBox::pendingAnswers(), 1);

        // Lets the server send the rest of the archive.
        m_server->release();
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::pendingAnswers(), 0, 20000);
        QCOMPARE(MessageBox::takeAnswered().at(1).text, u"Extension installed successfully"_s);
        // The stored file must unpack at its full size.
        QCOMPARE(fs::file_size(extensions() / "Lumatone" / "data.bin"), std::uintmax_t{200'000});
        expectIdle();
    }

    void cancelledDownloadLeavesNothingAndSaysNothing() {
        m_server->serve(kLumatone, 200, QByteArray::fromStdString(plainPackage("Lumatone")), 10);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->downloadAndInstall(m_server->origin() + QString::fromLatin1(kLumatone));
        // Waits until the first 10 bytes have arrived, so the cancel lands mid-transfer.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->operationInProgress()->value() == 10, 20000);
        m_window->downloads().cancelButton()->click();

        // Cancel takes effect at once, without waiting on the network.
        QVERIFY(!m_window->isDownloading());
        QVERIFY(!m_window->downloads().cancelButton()->isVisible());
        // Releasing afterwards checks that late bytes don't revive the cancelled download.
        m_server->release();
        QTest::qWait(200);
        // Only the question used an answer, so neither a success box nor a failure box appeared.
        QCOMPARE(MessageBox::pendingAnswers(), 1);
        QVERIFY(fs::is_empty(extensions()));
        expectIdle();
    }

    // Cancel in the question before a download fetches nothing.
    void cancelledQuestionDownloadsNothing() {
        m_server->serve(kLumatone, 200, QByteArray::fromStdString(plainPackage("Lumatone")));
        // A single Cancel answer, since the question is the only box expected.
        MessageBox::setNextAnswer(MessageBox::Answer::Cancel);

        m_window->downloadAndInstall(m_server->origin() + QString::fromLatin1(kLumatone));

        QVERIFY(!m_window->isDownloading());
        QCOMPARE(MessageBox::takeAnswered().size(), 1);
        // A short wait would let a stray request reach the server before the check.
        QTest::qWait(50);
        QVERIFY(m_server->requests.isEmpty());
        expectIdle();
    }

    void addressWithoutAPlainFileNameOrHttpsIsRefused_data() {
        QTest::addColumn<QString>("path");  // after the origin, or a whole address
        QTest::newRow("no file name") << u"/assets/downloads/"_s;
        // Percent-encoded "..", which decodes to a parent-folder name.
        QTest::newRow("dot-dot, encoded") << u"/assets/downloads/%2E%2E"_s;
        // %00 decodes to a NUL byte inside the file name.
        QTest::newRow("NUL byte, encoded") << u"/assets/downloads/evil%00.zxp"_s;
        // A whole address with the http scheme, the only row not built on the server's origin.
        QTest::newRow("plain HTTP") << u"http://127.0.0.1:1/assets/downloads/Lumatone.zxp"_s;
    }
    void addressWithoutAPlainFileNameOrHttpsIsRefused() {
        QFETCH(QString, path);
        // Rows starting with "http" are whole addresses; the others are appended to the server's
        // origin.
        const QString url = path.startsWith(u"http"_s) ? path : m_server->origin() + path;
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->downloadAndInstall(url);

        QVERIFY(!m_window->isDownloading());
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        // Two boxes are shown, the second ending in "could not be downloaded.", and no request
        // reaches the server.
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[1].text.endsWith(u" could not be downloaded."_s), qPrintable(shown[1].text));
        QTest::qWait(50);
        QVERIFY(m_server->requests.isEmpty());
        expectIdle();
    }

private:
    fs::path extensions() const { return m_fixture->folders().extensionsFolder(); }
    // Shared end state, checked at the close of each test, so leftover state fails in the test
    // that caused it.
    void expectIdle() const {
        QVERIFY(!m_window->isDownloading());
        QVERIFY(m_window->operationInProgress()->isHidden());
        QCOMPARE(m_window->operationInProgress()->maximum(), 0);
        QCOMPARE(m_window->operationInProgress()->value(), 0);
        // The download's private folder is gone with the file in it.
        QVERIFY(fs::is_empty(m_fixture->folders().temporary));
    }

    // Lives for the whole class, so the certificate files stay on disk across tests.
    QTemporaryDir m_certificateFolder;
    TestCertificates m_trusted;
    TestCertificates m_stranger;
    std::unique_ptr<UiFixture> m_fixture;
    // Recreated for each test, so each starts with no served paths and no recorded requests.
    std::unique_ptr<HttpsServer> m_server;
    // Borrowed from App::instance() and cleared in cleanup before the fixture is destroyed.
    MainWindow* m_window = nullptr;
};

PLUGWELL_UI_TEST(DownloadTest);

}  // namespace plugwell::test

#include "DownloadTest.moc"
