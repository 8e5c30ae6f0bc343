#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "SfxShow.h"
#include "sfx/SfxPlayer.h"
#include "sfx/SfxPlayerControllerImpl.h"
#include "sfx/SfxRepository.h"

using vand::audio::SfxPlayerControllerImpl;

// The player controller over an installed catalogue that lacks one of its
// effect files: the catalogue cannot be read, and each effect that is not
// loaded says so, naming the catalogue and the missing file. Told that the
// catalogue has no such effect, a crew would look for a fault in the show.
class TestSfxBrokenCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void eachEffectNamesTheMissingFile_data();
    void eachEffectNamesTheMissingFile();

private:
    QTemporaryDir dir_;
    QString catalogue_;
    QString missing_;
    std::unique_ptr<vand::test::SfxShow> show_;
    SfxPlayerControllerImpl* controller_ = nullptr;
};

void TestSfxBrokenCatalogue::initTestCase()
{
    vand::test::InstallDemoCatalogue(dir_);
    const QString folder = dir_.filePath("share/vand_data/sfx");
    catalogue_ = folder + "/manifest.json";
    missing_ = folder + "/chime.sfx";
    QVERIFY(QFile::exists(catalogue_));
    QVERIFY(QFile::remove(missing_));
    show_ = std::make_unique<vand::test::SfxShow>();
    controller_ = show_->Controller();
}

void TestSfxBrokenCatalogue::cleanup()
{
    for (const vand::audio::sfx::SfxDto& record : show_->Store().Get())
        show_->Delete(record.eventId());
}

void TestSfxBrokenCatalogue::cleanupTestCase()
{
    show_.reset();
}

void TestSfxBrokenCatalogue::eachEffectNamesTheMissingFile_data()
{
    QTest::addColumn<QString>("effect");
    QTest::newRow("an effect whose file is there") << "knock";
    QTest::newRow("the effect whose file is missing") << "chime";
}

void TestSfxBrokenCatalogue::eachEffectNamesTheMissingFile()
{
    QFETCH(QString, effect);
    QSignalSpy errors(controller_, &SfxPlayerControllerImpl::soundEffectError);
    const std::string eventId = show_->Add(effect.toStdString(), "Cue");
    for (int reload = 0; reload < 2; ++reload) {
        errors.clear();
        controller_->onSoundEffectsChanged();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString("error"));
        const QString message = errors.at(0).at(1).toString();
        QVERIFY2(message.contains(catalogue_) && message.contains(missing_), qPrintable(message));
        QVERIFY2(!message.contains("has no effect"), qPrintable(message));
        QCOMPARE(errors.at(0).at(2).toString(), QString::fromStdString(eventId));
    }
    // A client asking for the effect is told the same.
    try {
        vand::audio::SfxPlayer player(vand::audio::sfx::SfxDto::builder().effectId(effect.toStdString()).build());
        QFAIL("the player was made");
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(catalogue_) && message.contains(missing_), qPrintable(message));
    }
}

QTEST_GUILESS_MAIN(TestSfxBrokenCatalogue)
#include "tst_sfx_broken_catalogue.moc"
