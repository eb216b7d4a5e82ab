#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "UiTest.h"
#include "app/App.h"
#include "ui/ExtensionInfo.h"
#include "ui/LicenseWindow.h"
#include "ui/MainWindow.h"

namespace plugwell::test {
using namespace Qt::Literals::StringLiterals;

namespace {

ExtensionDetails details(const std::string& license) {
    ExtensionDetails d;
    d.title = "Suite v2.1";
    d.name = "Suite v2.1";
    d.author = "Example Co";
    d.description = "A suite of tools.";
    d.licenseText = license;
    d.approved = license.empty();
    return d;
}

// The focusable controls in the order Tab visits them, from `first` round to it again.
QStringList tabOrder(QWidget* first) {
    QStringList names{first->objectName()};
    for (QWidget* next = first->nextInFocusChain(); next != first; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && !next->objectName().isEmpty() &&
            next->window() == first->window()) {
            names.append(next->objectName());
        }
    }
    return names;
}

}  // namespace

class ExtensionInfoTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture = std::make_unique<UiFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The summary before the install showed the details: the prompter asks only the license, once.
    void approveAnswersAsTheUserDid_data() {
        QTest::addColumn<QString>("license");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("approved");
        const QString license = u"Be nice."_s;
        QTest::newRow("license: Accept") << license << QStringList{u"license:yes"_s} << true;
        QTest::newRow("license: Decline") << license << QStringList{u"license:no"_s} << false;
        QTest::newRow("license: the close button") << license << QStringList{u"license:close"_s} << false;
        QTest::newRow("license: Escape") << license << QStringList{u"license:escape"_s} << false;
        QTest::newRow("license: Return presses nothing")
            << license << QStringList{u"license:return"_s, u"license:escape"_s} << false;
        QTest::newRow("no license: nothing is asked") << QString() << QStringList{} << true;
    }
    void approveAnswersAsTheUserDid() {
        QFETCH(QString, license);
        QFETCH(QStringList, steps);
        QFETCH(bool, approved);
        ExtensionDetails shownDetails = details(license.toStdString());
        ExtensionInfoPrompter prompter(*App::instance());
        DialogPlayer dialogs(steps);

        QCOMPARE(prompter.approve(shownDetails), approved);

        QVERIFY2(dialogs.failure.isEmpty(), qPrintable(dialogs.failure));
        QVERIFY(dialogs.done());
        QCOMPARE(shownDetails.approved, approved);
        QCOMPARE(dialogs.shown.filter(u"info:"_s).size(), 0);
        QCOMPARE(dialogs.shown.count(u"license: Be nice."_s), steps.size());
    }

    void sharedDialogsAreSheetsMadeOnFirstUseAndDiscardedWhenClosed() {
        App* app = App::instance();
        MainWindow* window = app->mainWindow();
        QPointer<ExtensionInfo> info = app->extensionInfo();
        QCOMPARE(app->extensionInfo(), info.data());
        QCOMPARE(info->parentWidget(), window);
        QCOMPARE(info->windowModality(), Qt::WindowModal);
        QVERIFY(info->isApproved());
        QVERIFY(info->licenseText().isEmpty());
        QPointer<LicenseWindow> license = app->licenseWindow();
        QCOMPARE(license->parentWidget(), window);
        QCOMPARE(license->windowModality(), Qt::WindowModal);
#if defined(Q_OS_MACOS)
        QCOMPARE(info->windowType(), Qt::Sheet);
        QCOMPARE(license->windowType(), Qt::Sheet);
#endif

        DialogPlayer dialogs({u"info:install"_s, u"license:yes"_s});
        info->setLicenseText(u"Be nice."_s);
        info->setApproved(false);
        QVERIFY(info->askApproval());

        QVERIFY(info.isNull());
        QVERIFY(license.isNull());
        QVERIFY(window->findChildren<ExtensionInfo*>().isEmpty());
        QVERIFY(window->findChildren<LicenseWindow*>().isEmpty());
        ExtensionInfo* fresh = app->extensionInfo();
        QVERIFY(fresh->isApproved());
        QVERIFY(fresh->licenseText().isEmpty());
        QCOMPARE(fresh->windowTitle(), u"Untitled"_s);
        QCOMPARE(fresh->extensionName()->text(), u"Untitled"_s);
    }

    void informationDialogKeepsItsDesignAsItGrows() {
        ExtensionInfo* info = App::instance()->extensionInfo();
        QCOMPARE(info->size(), QSize(480, 308));
        QCOMPARE(info->minimumSize(), QSize(64, 64));
        QCOMPARE(info->authorLabel()->text(), u"Author"_s);
        QVERIFY(info->authorLabel()->font().bold());
        QCOMPARE(info->cancelButton()->text(), u"Cancel"_s);
        QCOMPARE(info->installButton()->text(), u"Install"_s);
        QVERIFY(info->installButton()->isDefault());
        QVERIFY(info->extensionDescription()->isReadOnly());
        QCOMPARE(info->extensionDescription()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(tabOrder(info->extensionDescription()),
                 (QStringList{u"ExtensionDescription"_s, u"InstallButton1"_s, u"CencelButton"_s}));
        const auto geometries = [info] {
            return QList<QRect>{info->extensionName()->geometry(),   info->authorLabel()->geometry(),
                                info->extensionAuthor()->geometry(), info->extensionDescription()->geometry(),
                                info->cancelButton()->geometry(),    info->installButton()->geometry()};
        };
        QCOMPARE(geometries(), (QList<QRect>{{20, 20, 560, 20},
                                             {20, 52, 51, 20},
                                             {83, 52, 497, 20},
                                             {20, 84, 440, 172},
                                             {288, 268, 80, 20},
                                             {380, 268, 80, 20}}));

        info->show();
        QVERIFY(QTest::qWaitForWindowExposed(info));
        info->resize(680, 408);
        QTRY_COMPARE(geometries(), (QList<QRect>{{20, 20, 560, 20},
                                                 {20, 52, 51, 20},
                                                 {83, 52, 497, 20},
                                                 {20, 84, 640, 272},
                                                 {488, 368, 80, 20},
                                                 {580, 368, 80, 20}}));
        info->close();
    }

    void licenseWindowKeepsItsDesignAsItGrows() {
        LicenseWindow* license = App::instance()->licenseWindow();
        QCOMPARE(license->windowTitle(), u"License Agreement"_s);
        QCOMPARE(license->size(), QSize(460, 260));
        QCOMPARE(license->minimumSize(), QSize(64, 64));
        QCOMPARE(license->questionLabel()->text(), u"Do you approve the license terms?"_s);
        QCOMPARE(license->cancelButton()->text(), u"Decline"_s);
        QCOMPARE(license->approveButton()->text(), u"Accept"_s);
        QCOMPARE(license->licenseText()->accessibleName(), u"License text"_s);
        for (const QPushButton* button : {license->cancelButton(), license->approveButton()}) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        QVERIFY(license->licenseText()->isReadOnly());
        QCOMPARE(tabOrder(license->licenseText()),
                 (QStringList{u"LicenseText"_s, u"ApproveButton"_s, u"CancelButton"_s}));

        license->show();
        QVERIFY(QTest::qWaitForWindowExposed(license));
        // The text takes what the window gains; the question and the buttons stay below it.
        const int before = license->licenseText()->height();
        license->resize(560, 360);
        QTRY_VERIFY(license->licenseText()->height() >= before + 90);
        QVERIFY(!license->approveButton()->isDefault());
        QVERIFY(license->questionLabel()->y() > license->licenseText()->geometry().bottom());
        QVERIFY(license->approveButton()->mapTo(license, QPoint()).y() >
                license->questionLabel()->geometry().bottom());
        // Focused as it opens, on the text.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(license->licenseText()));
        license->close();
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(ExtensionInfoTest);

}  // namespace plugwell::test

#include "ExtensionInfoTest.moc"
