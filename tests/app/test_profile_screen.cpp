// Profile: what it shows, editing the full name (cancel, save, empty), and a save that cannot
// reach the account.

#include "screen_fixture.h"
#include "pages/profile_screen.h"
#include "test_main.h"

#include <QToolButton>

using namespace teq;
using namespace teq::test;

namespace {

// Drives the profile screen as a signed-in level-3 user and compares what its labels say with what
// the profiles table holds. Before each test function, init creates the user, sets the full name
// to "Pat Doe" by a service request, signs in and waits until the screen has loaded. The tests
// then open the editor, type, and save or back out, and storedFullName reads the row past the
// screen, so a changed label is not mistaken for a stored name.
QString storedFullName(const QString& userId)
{
    const Row rows = serviceRows("profiles", "select=full_name&id=eq." + userId);
    const Row& value = rows.at(0).at("full_name");
    // A null column becomes the text "<null>", which keeps it apart from a name stored as an empty
    // string.
    return value.is_null() ? QString("<null>") : fromStd(value.get<std::string>());
}

}  // namespace

class ProfileScreenTest : public QObject {
    Q_OBJECT

    TestUser user;
    ProfileScreen* screen = nullptr;

    TextField* fullNameField() const { return fieldOf(screen, "fullNameField"); }
    void pressEdit() { clickChild<QToolButton>(screen, "editButton"); }
    void pressSave() { clickChild(screen, "saveButton"); }

private slots:
    void init()
    {
        user = createUser(3, "profiler");
        // The name has to be in the row before the screen is shown, because the screen reads it
        // while loading. Status 204 is success without a body.
        const auto patched =
            serviceRequest("PATCH", "/rest/v1/profiles?id=eq." + user.id, R"({"full_name": "Pat Doe"})");
        QCOMPARE(patched.status, 204);
        signIn(user);
        screen = showScreen(new ProfileScreen);
        // The labels are filled after the screen appears, so the tests start once the username is
        // visible.
        QVERIFY(waitUntil([&] { return screen->findChild<QLabel*>("usernameText")->isVisible(); }));
    }

    void showsTheSignedInUsersProfile()
    {
        // The expected badge texts come from the level-3 row itself, the level given to
        // createUser, so rewording that row does not break the test.
        const Row level = serviceRows("profile_privileges", "select=name,description&level=eq.3").at(0);
        QCOMPARE(labelText(screen, "usernameText"), QString("Username: profiler"));
        QCOMPARE(labelText(screen, "emailText"), "Email: " + user.email);
        QCOMPARE(labelText(screen, "fullNameText"), QString("Full Name: Pat Doe"));
        QVERIFY(screen->findChild<QWidget*>("badgeRow")->isVisible());
        QCOMPARE(labelText(screen, "badgeText"), "Badge: " + fromStd(level.at("name").get<std::string>()));
        QCOMPARE(labelText(screen, "badgeDescriptionText"),
                 "Description: " + fromStd(level.at("description").get<std::string>()));
        QVERIFY(!fullNameField()->isVisible());
        QVERIFY(!screen->findChild<QPushButton*>("saveButton")->isVisible());
    }

    void crossDiscardsWhatWasTyped()
    {
        pressEdit();
        QVERIFY(fullNameField()->isVisible());
        QCOMPARE(fullNameField()->text(), QString("Pat Doe"));
        typeInto(fullNameField(), "Somebody Else");
        // Pressed while the editor is open, the same button closes it without saving. Opening it
        // once more must start from "Pat Doe", not from the dropped text.
        pressEdit();
        QVERIFY(!fullNameField()->isVisible());
        QCOMPARE(labelText(screen, "fullNameText"), QString("Full Name: Pat Doe"));
        pressEdit();
        QCOMPARE(fullNameField()->text(), QString("Pat Doe"));
        QCOMPARE(storedFullName(user.id), QString("Pat Doe"));
    }

    void saveStoresTheTrimmedName()
    {
        pressEdit();
        typeInto(fullNameField(), "  Patricia Doe  ");
        pressSave();
        QVERIFY(waitForNotice("notice", "Profile updated successfully!"));
        QCOMPARE(labelText(screen, "fullNameText"), QString("Full Name: Patricia Doe"));
        QVERIFY(!fullNameField()->isVisible());
        QCOMPARE(storedFullName(user.id), QString("Patricia Doe"));
    }

    void clearedNameIsStoredEmpty()
    {
        pressEdit();
        fullNameField()->lineEdit()->clear();
        pressSave();
        // The label keeps its prefix with the trailing space when the name is empty.
        QVERIFY(waitUntil([&] { return labelText(screen, "fullNameText") == "Full Name: "; }));
        QCOMPARE(noticeText("notice"), QString("Profile updated successfully!"));
        QCOMPARE(storedFullName(user.id), QString(""));
    }

    void saveWithoutAnAccountIsReportedAndKeepsTheText()
    {
        pressEdit();
        typeInto(fullNameField(), "Never Stored");
        // Signing out after typing leaves the editor open with no account to save for.
        awaitVoid(teq::supabase().auth().signOut());
        pressSave();
        QVERIFY(waitUntil([] { return noticeText("notice").startsWith("Error updating profile: "); }));
        QCOMPARE(labelText(screen, "fullNameText"), QString("Full Name: Pat Doe"));
        QVERIFY(!fullNameField()->isVisible());
        pressEdit();
        // Unlike the cross, a failed save keeps the typed text for the next opening, while the
        // label and the stored row still say "Pat Doe".
        QCOMPARE(fullNameField()->text(), QString("Never Stored"));
        QCOMPARE(storedFullName(user.id), QString("Pat Doe"));
    }
};

TEQ_TEST_MAIN(ProfileScreenTest)
#include "test_profile_screen.moc"
