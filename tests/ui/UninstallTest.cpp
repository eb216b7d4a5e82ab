#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "HostFixture.h"
#include "UiTest.h"
#include "app/App.h"
#include "ui/ListBox.h"
#include "ui/MainMenuBar.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"

namespace plugwell::test {
namespace fs = std::filesystem;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kQuestion = u"Uninstall Grid?"_s;

void selectRow(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(rows.size() == 1, qPrintable(text));
    list->setCurrentItem(rows.first());
}

// Reports a given outcome instead of removing anything.
class ReportingEngine : public Engine {
public:
    ReportingEngine(const WellKnownFolders& folders, Outcome outcome)
        : Engine(folders, nullptr), m_outcome(std::move(outcome)) {}
    Outcome remove(const fs::path& folder) const override {
        removed.push_back(folder);
        return m_outcome;
    }
    mutable std::vector<fs::path> removed;

private:
    Outcome m_outcome;
};

}  // namespace

class UninstallTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>(UiFixture::Scripts::RunByStandIn);
        const Sandbox& box = m_fixture->sandbox();
        addHosts(box, {kPhotoshop, kIllustrator});
        m_tone =
            box.addExtension("tone", manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[20,99]"}}));
        m_grid = box.addExtension("grid", manifestXml("com.example.grid", "Grid", "2.1",
                                                      {{"PHXS", "[20,99]"}, {"ILST", "[20,99]"}}));
        m_window = App::instance()->mainWindow();
        selectRow(m_window->products(), u"Adobe Photoshop 2024"_s);
        selectRow(m_window->extensions(), u"Grid"_s);
    }
    void cleanup() {
        m_window = nullptr;
        m_fixture.reset();
    }

    void confirmationIsAQuestionOfTheWindowAndCancelChangesNothing() {
        bool asked = false;
        whenModalShown([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box != nullptr);
            QCOMPARE(box->parentWidget(), m_window);
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->text(), kQuestion);
            QCOMPARE(box->windowTitle(), kQuestion);
            // The destructive button is not the default one; the box says what goes, and from where.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            QCOMPARE(box->escapeButton(), box->button(QMessageBox::Cancel));
            QVERIFY(box->buttons().size() == 2);
            QStringList captions;
            for (QAbstractButton* button : box->buttons()) {
                captions.append(button->text().remove(QLatin1Char('&')));
            }
            captions.sort();
            QCOMPARE(captions, (QStringList{u"Cancel"_s, u"Uninstall"_s}));
            const QString details = box->informativeText();
            QVERIFY2(details.contains(u"Its folder is deleted: "_s + toQString(m_grid)), qPrintable(details));
            QVERIFY2(details.contains(u"This cannot be undone."_s), qPrintable(details));
            QVERIFY2(details.contains(u"It goes from Photoshop 2024 (25.0), Illustrator 2024 (28.0)."_s),
                     qPrintable(details));
            QVERIFY2(details.contains(u"Version: 2.1"_s), qPrintable(details));
            asked = true;
            box->button(QMessageBox::Cancel)->click();
        });

        m_window->uninstallSelected();

        QVERIFY(asked);
        QVERIFY(fs::exists(m_grid / "CSXS" / "manifest.xml"));
        QCOMPARE(m_window->extensions()->columnTexts(), (QStringList{u"Grid"_s, u"Tone"_s}));
        QCOMPARE(m_window->extensions()->selectedItems().first()->text(0), u"Grid"_s);
        QVERIFY(m_fixture->standIn().scripts.empty());
    }

    void confirmedRemovalDeletesTheFolderAndRebuildsTheList_data() {
        QTest::addColumn<QString>("road");
        QTest::newRow("toolbar") << u"toolbar"_s;
        QTest::newRow("extension list menu") << u"menu"_s;
        QTest::newRow("Delete key in the list") << u"Delete"_s;
        QTest::newRow("File menu") << u"File menu"_s;
    }
    void confirmedRemovalDeletesTheFolderAndRebuildsTheList() {
        QFETCH(QString, road);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        if (road == u"toolbar"_s) {
            m_window->toolbar()->uninstallItem()->trigger();
        } else if (road == u"Delete"_s) {
            m_window->extensions()->setFocus();
            QTest::keyClick(m_window->extensions(), Qt::Key_Delete);
        } else if (road == u"File menu"_s) {
            QAction* item = App::instance()->mainMenuBar()->item(u"UninstallItem");
            QVERIFY(item->isEnabled());
            item->trigger();
        } else {
            QAction item(u"Uninstall"_s);
            QVERIFY(m_window->extensionsMenuChosen(&item));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000);

        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, kQuestion);
        QVERIFY(shown[0].withCancel);
        QCOMPARE(shown[1].icon, QMessageBox::Information);
        // Named, with the hosts to restart where they had it open.
        QCOMPARE(shown[1].text, u"Grid was removed successfully."_s);
        QCOMPARE(shown[1].informative,
                 u"If Photoshop 2024 (25.0) or Illustrator 2024 (28.0) had it open, "
                 u"restart it so the panel goes from its Window > Extensions menu."_s);
        QVERIFY(!fs::exists(m_grid));
        QVERIFY(fs::exists(m_tone / "CSXS" / "manifest.xml"));
        QCOMPARE(m_window->extensions()->columnTexts(), QStringList{u"Tone"_s});
        // Its one folder served both hosts.
        selectRow(m_window->products(), u"Adobe Illustrator 2024"_s);
        QCOMPARE(m_window->extensions()->topLevelItemCount(), 0);
    }

    void removalOutcomeIsTold_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("icon");  // NoIcon: no message
        QTest::addColumn<QString>("text");
        QTest::newRow("removed") << static_cast<int>(Outcome::Status::Succeeded)
                                 << static_cast<int>(QMessageBox::Information)
                                 << u"Grid was removed successfully."_s;
        QTest::newRow("failed") << static_cast<int>(Outcome::Status::Failed)
                                << static_cast<int>(QMessageBox::Warning)
                                << u"The extension folder could not be removed: Permission denied"_s;
        QTest::newRow("password prompt cancelled") << static_cast<int>(Outcome::Status::Cancelled)
                                                   << static_cast<int>(QMessageBox::NoIcon) << QString();
    }
    void removalOutcomeIsTold() {
        QFETCH(int, status);
        QFETCH(int, icon);
        QFETCH(QString, text);
        Outcome outcome;
        outcome.status = static_cast<Outcome::Status>(status);
        outcome.message = text.isEmpty() ? std::string("The removal was cancelled.") : text.toStdString();
        auto engine = std::make_shared<ReportingEngine>(m_fixture->folders(), outcome);
        const ReportingEngine& reporting = *engine;
        m_window->setEngine(engine);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->uninstallSelected();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 10000);

        QCOMPARE(reporting.removed, std::vector<fs::path>{m_grid});
        const QList<MessageBox::Request> shown = MessageBox::takeAnswered();
        QCOMPARE(shown.size(), icon == QMessageBox::NoIcon ? 1 : 2);
        if (icon != QMessageBox::NoIcon) {
            QCOMPARE(static_cast<int>(shown[1].icon), icon);
            QVERIFY2(shown[1].text.startsWith(u"Grid "_s), qPrintable(shown[1].text));
            QVERIFY2((shown[1].text + shown[1].informative).contains(text), qPrintable(shown[1].informative));
        }
        // The list is built again whatever became of the folder.
        QVERIFY(m_window->extensions()->selectedItems().isEmpty());
        QVERIFY(m_window->centralWidget()->isEnabled());
    }

    void nothingHappensWithoutASelectedExtension() {
        m_window->extensions()->clearSelection();
        MessageBox::setNextAnswer(MessageBox::Answer::Action);

        m_window->uninstallSelected();
        QAction item(u"Uninstall"_s);
        QVERIFY(!m_window->extensionsMenuChosen(&item));

        QCOMPARE(MessageBox::pendingAnswers(), 1);
        QVERIFY(fs::exists(m_grid));
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
    MainWindow* m_window = nullptr;
    fs::path m_tone;
    fs::path m_grid;
};

PLUGWELL_UI_TEST(UninstallTest);

}  // namespace plugwell::test

#include "UninstallTest.moc"
