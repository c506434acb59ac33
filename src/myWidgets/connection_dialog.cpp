/*
 * Asks for the backend's address and anonymous key, tries them out and stores them. Testing and
 * saving begin alike: the typed text is checked locally, then a temporary client sends one small
 * request, and the outcome comes back as a text that is empty on success. Testing only shows the
 * outcome, while saving goes on to write the configuration file and accepts the dialog once this
 * has worked. Failures are shown in the dialog, which stays open for another try.
 */
#include "myWidgets/connection_dialog.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace teq {

// Returns for an accepted key and throws AuthException for a refused one; only 401 and 403 are
// looked into as refusals, so a 200 with an empty list passes.
QCoro::Task<> probeBackend(supabase::SupabaseClient& client, QString anonKey)
{
    supabase::HttpRequest probe;
    probe.url = client.transport().serviceUrl(QStringLiteral("rest/v1/profiles"));
    probe.url.setQuery(QStringLiteral("select=id&limit=1"));
    probe.headers.append({"Authorization", "Bearer " + anonKey.toUtf8()});
    const supabase::HttpReply reply = co_await client.transport().send(probe);
    if (reply.status != 401 && reply.status != 403) co_return;
    // The database refusing the anonymous role a table still means the key itself was taken.
    const supabase::Row body = supabase::decodeBody(reply.body);
    // value() needs an object, so that is tested first, and it gives an empty string for a missing
    // field. A 401 with code 42501, PostgreSQL's insufficient privilege, returns; a 401 without a
    // code goes on to the throw.
    if (body.is_object() && body.value("code", std::string()) == "42501") co_return;
    throw supabase::AuthException(body.is_object() ? QString::fromStdString(body.value("message", std::string()))
                                                   : QString(),
                                  QString(), reply.status);
}

QString refusalText(const QString& address, const QString& message)
{
    // Both values go into one arg() call, which does not search inserted text again: a %2 within
    // the address stays as it is.
    return QStringLiteral("The backend at %1 refused the connection: %2")
        .arg(address, message.isEmpty() ? QStringLiteral("the anonymous key was not accepted") : message);
}

QString unreachableText(const QString& address, const QString& message)
{
    return QStringLiteral("TEQ cannot reach the backend at %1.\n\n%2").arg(address, message);
}

// Gives an empty string when the probe passes, else a text ready to be shown. The settings come by
// value and the client is a local, so both live in the coroutine's frame as long as the probe uses
// them.
QCoro::Task<QString> connectionProblem(BackendSettings settings)
{
    supabase::ClientOptions options;
    options.url = settings.url;
    options.anonKey = settings.anonKey;
    supabase::SupabaseClient client(options);
    const QString address = settings.url.toDisplayString();
    try {
        co_await probeBackend(client, settings.anonKey);
    } catch (const supabase::NetworkException& error) {
        co_return unreachableText(address, error.message);
    } catch (const supabase::Exception& error) {
        co_return refusalText(address, error.message);
    }
    co_return QString();
}

ConnectionDialog::ConnectionDialog(const QString& problem, const QString& url, const QString& anonKey,
                                   QString configFile, QWidget* parent)
    : QDialog(parent), m_configFile(std::move(configFile))
{
    setObjectName(QStringLiteral("connectionDialog"));
    setWindowTitle(QStringLiteral("Connect to the Backend"));
    setMinimumWidth(480);

    auto* intro = new QLabel(QStringLiteral("TEQ keeps its data in the agency's backend. Enter its address and "
                                            "anonymous key (the administrator has both)."));
    intro->setWordWrap(true);
    auto* why = new QLabel(problem);
    why->setObjectName(QStringLiteral("connectionProblem"));
    why->setWordWrap(true);
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    why->setStyleSheet(QStringLiteral("color: #B00020;"));
    why->setVisible(!problem.isEmpty());

    m_url = new TextField(QStringLiteral("Backend address"));
    m_url->setObjectName(QStringLiteral("backendAddressField"));
    m_url->setHint(QStringLiteral("https://<project>.supabase.co"));
    m_url->setText(url);
    m_key = new TextField(QStringLiteral("Anonymous key"));
    m_key->setObjectName(QStringLiteral("anonKeyField"));
    m_key->setText(anonKey);

    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("connectionResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->hide();

    // Uses the member, as the parameter was moved into it above.
    auto* where = new QLabel(QStringLiteral("Saved in %1").arg(m_configFile));
    where->setWordWrap(true);
    where->setStyleSheet(QStringLiteral("color: #555555;"));

    m_test = dialogTextButton(QStringLiteral("&Test Connection"), QStringLiteral("testConnectionButton"));
    auto* quit = dialogTextButton(QStringLiteral("&Quit"), QStringLiteral("quitButton"));
    m_save = dialogTextButton(QStringLiteral("&Save and Connect"), QStringLiteral("saveConnectionButton"));
    m_save->setDefault(true);
    connect(m_test, &QPushButton::clicked, this, [this] { launch(test(), QStringLiteral("Testing the connection")); });
    connect(m_save, &QPushButton::clicked, this,
            [this] { launch(saveAndConnect(), QStringLiteral("Saving the connection")); });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in either field acts like the save button; click() does nothing while that is
    // disabled, so a running save is not started twice.
    connect(m_url, &TextField::submitted, m_save, &QPushButton::click);
    connect(m_key, &TextField::submitted, m_save, &QPushButton::click);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(intro);
    layout->addWidget(why);
    layout->addWidget(m_url);
    layout->addWidget(m_key);
    layout->addWidget(m_result);
    layout->addWidget(where);
    layout->addLayout(dialogButtonRow({m_test, quit, m_save}));
    (url.isEmpty() ? m_url : m_key)->lineEdit()->setFocus();
}

std::optional<BackendSettings> ConnectionDialog::typedSettings()
{
    // Trimmed because a pasted address or key easily brings blanks or a line break along.
    const SettingsResult checked = checkBackendSettings(m_url->text().trimmed(), m_key->text().trimmed());
    if (!checked.settings) showResult(checked.problem, false);
    return checked.settings;
}

void ConnectionDialog::showResult(const QString& text, bool ok)
{
    m_result->setText(text);
    m_result->setStyleSheet(ok ? QStringLiteral("color: #1B5E20;") : QStringLiteral("color: #B00020;"));
    m_result->show();
}

QCoro::Task<> ConnectionDialog::test()
{
    const auto settings = typedSettings();
    if (!settings) co_return;
    QPointer<ConnectionDialog> self(this);
    m_test->setEnabled(false);
    showResult(QStringLiteral("Testing…"), true);
    const QString problem = co_await connectionProblem(*settings);
    // The dialog may have been destroyed during the wait; members are touched only after this
    // test.
    if (!self) co_return;
    m_test->setEnabled(true);
    showResult(problem.isEmpty() ? QStringLiteral("Connected: the backend answers and accepts the key.") : problem,
               problem.isEmpty());
}

QCoro::Task<> ConnectionDialog::saveAndConnect()
{
    const auto settings = typedSettings();
    if (!settings) co_return;
    QPointer<ConnectionDialog> self(this);
    m_save->setEnabled(false);
    showResult(QStringLiteral("Connecting…"), true);
    const QString problem = co_await connectionProblem(*settings);
    if (!self) co_return;
    // Enabled again ahead of the failure returns below, so that the user can correct the input and
    // retry.
    m_save->setEnabled(true);
    if (!problem.isEmpty()) {
        showResult(problem, false);
        co_return;
    }
    if (const QString failed = writeUserConfig(m_configFile, *settings); !failed.isEmpty()) {
        showResult(failed, false);
        co_return;
    }
    // Set before accept(), whose signals may be what makes the opener read it.
    m_saved = settings;
    accept();
}

}  // namespace teq
