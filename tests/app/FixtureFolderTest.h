#pragma once

#include "fixtures/QelRDM.h"
#include "fixtures/tree/QelRDMContentFolder.h"
#include "fixtures/tree/QelRDMContentGroup.h"
#include "fixtures/tree/QelRDMContentRoot.h"
#include "link/commands/CommManager.h"
#include "link/rdm/RdmDefs.h"
#include "sim/fixtures/QelFixture.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/link/PollUntil.h"

#include <QSet>
#include <QUuid>

#include <memory>

// A Brevant fixture on the simulated line whose content a view shows: the fixture object
// is made as a discovery makes it, its tree read as the program reads it, and the command
// queue watched so that a test can wait until every command it caused has completed.
class FixtureFolderTest : public WidgetRigTest
{
protected:
    static constexpr quint64 kFixture = 0x7FF0'0000'0101ull;

    // Boots the fixture, holding `folders` (the rig file's "folders" of its content) when
    // they are given.
    void BootFixture(const QString& folders = QString())
    {
        const QString content = folders.isEmpty() ? QString() : QStringLiteral(R"(, "content": { "folders": %1 })").arg(folders);
        BootFixtures(QStringLiteral(R"({ "kind": "brevant", "uid": "7ff0:00000101"%1 })").arg(content));
        QObject::connect(&Manager(), &CommManager::CommandQueued, &watch_, [this](QUuid id) { queued_.insert(id); });
        QObject::connect(&Manager(), &CommManager::CommandCompleted, &watch_,
                         [this](QUuid id) { completed_.insert(id); });
    }
    void TearDown() override
    {
        fixture_.reset();
        WidgetRigTest::TearDown();
    }

    sim::QelFixture& Sim() { return *std::dynamic_pointer_cast<sim::QelFixture>(RigResponder(0)); }
    // The fixture's user folder `number` once the fixture's tree has been read.
    QelRDMContentFolder* Folder(int number)
    {
        fixture_ = std::make_unique<BrevantRDM>();
        fixture_->SetUniqueId(rdm::UidLow(kFixture), rdm::UidHigh(kFixture));
        QelRDMContentRoot* root = fixture_->ContentRoot();
        Drain();
        return root->UserGroup()->FolderNumbered(number);
    }
    // Waits until every command queued so far has completed.
    void Drain() { EXPECT_TRUE(PollUntil([&] { return completed_.contains(queued_); }, 60000)); }

private:
    QObject watch_;
    QSet<QUuid> queued_;
    QSet<QUuid> completed_;
    std::unique_ptr<BrevantRDM> fixture_;
};
