/*
 * Lets the user fill in or change one office work entry and hands the result over as a row;
 * writing it to the server is left to the caller. The values live in `_entryData`: `_readEntry`
 * fills it before the widgets are built, the widgets and pickers write into it, and `_save` turns
 * it into `_savedRow` and accepts the dialog. The constructor starts two independent fetches for
 * the choices of the combo boxes. Each one sets its own flag, fills its box and redraws, and the
 * spinner page is in front for as long as `isLoading()` holds.
 */
#include "myWidgets/officework_entry_form.h"

#include "myWidgets/date_picker.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/spinner.h"
#include "myWidgets/text_field.h"
#include "myWidgets/time_picker.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

using supabase::Row;

namespace {

// Keeps a row without a name selectable, instead of listing it as a blank line.
QString nameOr(const Row& row, std::string_view key)
{
    const QString name = textOf(row, key);
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QLabel* fieldLabel(const QString& text, QWidget* field, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The buddy is what a mnemonic on the label moves the focus to; a label without one cannot
    // pass it on.
    label->setBuddy(field);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().fieldLabel.name()));
    return label;
}

}  // namespace

OfficeworkEntryForm::OfficeworkEntryForm(std::optional<Row> entry, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("officeworkEntryForm"));
    setWindowTitle(QStringLiteral("Office Work Entry"));
    resize(460, 560);
    // Has to run before `_buildFields`, which copies the note into its field while building it.
    // Without an entry the defaults stay and the form describes a new one.
    if (entry && entry->is_object()) _readEntry(*entry);

    _pages = new QStackedWidget(this);
    // The order matters: `_redraw` picks the pages by index, 0 for the spinner and 1 for the
    // fields.
    _pages->addWidget(Spinner::centered(this));
    _pages->addWidget(_buildFields());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_pages);

    _redraw();
    // Started after the fields are built, because both fetches end by filling a combo box and
    // redrawing.
    launch(_fetchOfficeworkTypes(), QStringLiteral("Officework types of the office work form"));
    launch(_fetchClients(), QStringLiteral("Clients of the office work form"));
}

// Gives nothing both when the user cancels and when the form is destroyed while open, for example
// together with `parent`.
QCoro::Task<std::optional<Row>> OfficeworkEntryForm::ask(QWidget* parent, std::optional<Row> entry)
{
    QPointer<OfficeworkEntryForm> form = new OfficeworkEntryForm(std::move(entry), parent);
    const int code = co_await openDialog(form);
    if (!form) co_return std::nullopt;
    // The deletion waits for the event loop, so the form can still be asked for its row below.
    form->deleteLater();
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return form->savedRow();
}

Row OfficeworkEntryForm::savedRows() const
{
    // An array of one row, or an empty array as long as no save has gone through.
    return _savedRow ? Row::array({*_savedRow}) : Row::array();
}

void OfficeworkEntryForm::showWriteError(const QString& message)
{
    _writeError->setText(message);
    _writeError->show();
}

// Takes the client out of each assignment and lists every id once. Assignments to the clients 5, 8
// and 5 give two clients, 5 and then 8.
std::optional<Row> OfficeworkEntryForm::uniqueClients(const Row& assignments)
{
    Row clients = Row::array();
    for (const Row& assignment : assignments) {
        const Row* client = findField(assignment, "client");
        // One assignment without a client object voids the whole list, not just its own line;
        // `_fetchClients` then offers no clients at all.
        if (!client || !client->is_object()) return std::nullopt;
        const QString id = textOf(*client, "id");
        const auto same =
            std::find_if(clients.begin(), clients.end(), [&](const Row& listed) { return textOf(listed, "id") == id; });
        // A repeated id overwrites the earlier client where it stands, so the position is that of
        // the first and the data that of the last.
        if (same != clients.end())
            *same = *client;
        else
            clients.push_back(*client);
    }
    return clients;
}

void OfficeworkEntryForm::_readEntry(const Row& entry)
{
    // Kept as the value it came as, without conversion, so that `_save` returns the same id.
    if (hasValue(entry, "id")) _entryId = entry.at("id");
    _entryData.officeworkType = integerOf(entry, "officework_type");
    _entryData.relevantClient = integerOf(entry, "relevant_client");
    // Start is not optional: a missing or unreadable one leaves the time already set. Stop is, and
    // becomes empty in that case.
    if (const auto start = dateTimeOf(entry, "start_ts")) _entryData.start = *start;
    _entryData.stop = dateTimeOf(entry, "stop_ts");
    _entryData.note = textOf(entry, "note");
}

QWidget* OfficeworkEntryForm::_buildFields()
{
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Office Work Entry"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);

    _typeBox = new QComboBox(content);
    column->addWidget(fieldLabel(QStringLiteral("Officework Type"), _typeBox, content));
    _typeBox->setObjectName(QStringLiteral("officeworkTypeBox"));
    _typeBox->setAccessibleName(QStringLiteral("Officework Type"));
    focusWhenShown(_typeBox);
    // `activated` comes from the user's choice and not from `setCurrentIndex`, so refilling the
    // box cannot overwrite the type held in `_entryData`.
    connect(_typeBox, &QComboBox::activated, this, [this](int index) {
        _entryData.officeworkType = _typeBox->itemData(index).toLongLong();
        _typeError->hide();
    });
    column->addWidget(_typeBox);
    _typeError = new QLabel(QStringLiteral("Please select an officework type"), content);
    _typeError->setObjectName(QStringLiteral("typeError"));
    _typeError->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().error.name()));
    _typeError->hide();
    column->addWidget(_typeError);

    _clientBox = new QComboBox(content);
    column->addWidget(fieldLabel(QStringLiteral("Relevant Client (optional)"), _clientBox, content));
    _clientBox->setObjectName(QStringLiteral("relevantClientBox"));
    _clientBox->setAccessibleName(QStringLiteral("Relevant Client (optional)"));
    connect(_clientBox, &QComboBox::activated, this, [this](int index) {
        // "None" is added without data, so its QVariant is invalid and clears the client; the
        // other lines carry an id.
        const QVariant id = _clientBox->itemData(index);
        _entryData.relevantClient = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    });
    column->addWidget(_clientBox);

    _startField = _addTimeField(column, QStringLiteral("Start Time"), QStringLiteral("start"), true);
    _stopField = _addTimeField(column, QStringLiteral("Stop Time"), QStringLiteral("stop"), false);

    _noteField = new TextField(QStringLiteral("Note"), content, TextField::Lines::Many);
    _noteField->setObjectName(QStringLiteral("noteField"));
    _noteField->setText(_entryData.note);
    connect(_noteField, &TextField::textChanged, this, [this](const QString& text) { _entryData.note = text; });
    column->addWidget(_noteField, 1);
    scroll->setWidget(content);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Keeps a focused Cancel from taking the Enter key, which belongs to Save as the default
    // button.
    cancel->setAutoDefault(false);
    askBeforeDiscarding(this, cancel);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setAutoDefault(false);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &OfficeworkEntryForm::_save);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save);

    auto* page = new QWidget(this);
    // The error line and the buttons sit outside the scroll area, so they stay in view however far
    // the fields are scrolled.
    _writeError = writeErrorLine(page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll, 1);
    pageLayout->addWidget(_writeError);
    pageLayout->addLayout(buttons);
    return page;
}

// A read-only field showing a date-time, with a calendar button; a tap on either picks anew.
TextField* OfficeworkEntryForm::_addTimeField(QVBoxLayout* column, const QString& label, const QString& name,
                                              bool isStart)
{
    auto* layout = new QHBoxLayout();
    auto* field = new TextField(label);
    // The name "start" leads to "startTimeField" here and "startTimeButton" below.
    field->setObjectName(name + QStringLiteral("TimeField"));
    // The text comes from `_redraw` alone, so it cannot drift from `_entryData` or hold something
    // that is no date.
    field->lineEdit()->setReadOnly(true);
    field->lineEdit()->setCursor(Qt::PointingHandCursor);
    // A line edit has no signal for a click; `eventFilter` watches for the mouse release instead.
    field->lineEdit()->installEventFilter(this);
    layout->addWidget(field, 1);
    auto* button = new QToolButton();
    button->setObjectName(name + QStringLiteral("TimeButton"));
    button->setIcon(teqIcon(IconName::DateRange, appTheme().primary));
    button->setToolTip(label);
    button->setAccessibleName(QStringLiteral("Pick ") + label);
    connect(button, &QToolButton::clicked, this,
            [this, isStart] { launch(_pickDateTime(isStart), QStringLiteral("Picking an office work time")); });
    layout->addWidget(button, 0, Qt::AlignBottom);
    // Field and button were made without a parent and get one here, as `column` is installed on
    // the content widget.
    column->addLayout(layout);
    return field;
}

bool OfficeworkEntryForm::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first because the filter is installed while `_buildFields` is still
    // running, when one or both field pointers are not assigned yet. A mouse release comes later,
    // once both are.
    if (event->type() == QEvent::MouseButtonRelease
        && (watched == _startField->lineEdit() || watched == _stopField->lineEdit())) {
        launch(_pickDateTime(watched == _startField->lineEdit()), QStringLiteral("Picking an office work time"));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<> OfficeworkEntryForm::_fetchOfficeworkTypes()
{
    QPointer self(this);
    Row types = Row::array();
    try {
        types =
            co_await supabase().from(QStringLiteral("officework_types")).select(QStringLiteral("id, name")).execute();
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("Loading officework types failed: ") + errorText(error));
    }
    // The form may have been closed and deleted during the request; nothing of it may be touched
    // before this test.
    if (!self) co_return;
    // After a failure this is an empty array. The flag below says that the attempt is over, not
    // that it succeeded.
    _types = types.is_array() ? std::move(types) : Row::array();
    _typesLoaded = true;
    _fillTypeBox();
    _redraw();
}

QCoro::Task<> OfficeworkEntryForm::_fetchClients()
{
    QPointer self(this);
    std::optional<Row> clients;
    try {
        // These are the clients of the signed-in user, so an entry of another employee can hold a
        // client that is not among them; `_fillClientBox` allows for that.
        const Row assignments = co_await supabase()
                                    .from(QStringLiteral("employee_clients"))
                                    .select(QStringLiteral("client:clients(id, full_name)"))
                                    .eq(QStringLiteral("employee_id"), signedInUserId())
                                    .execute();
        clients = uniqueClients(assignments);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("Loading clients failed: ") + errorText(error));
    }
    if (!self) co_return;
    // An exception and a void list from `uniqueClients` end alike: the box offers just "None".
    _clients = clients.value_or(Row::array());
    _clientsLoaded = true;
    _fillClientBox();
    _redraw();
}

void OfficeworkEntryForm::_fillTypeBox()
{
    _typeBox->clear();
    for (const Row& type : _types) _typeBox->addItem(nameOr(type, "name"), integerOf(type, "id").value_or(0));
    const auto chosen = _entryData.officeworkType;
    // With the type ids 1, 4 and 6, a chosen 4 selects index 1. No choice, or an id not listed,
    // gives -1 and an empty box, but an unlisted id stays in `_entryData` and is saved again.
    _typeBox->setCurrentIndex(chosen ? _typeBox->findData(*chosen) : -1);
}

void OfficeworkEntryForm::_fillClientBox()
{
    _clientBox->clear();
    // Takes index 0, so the clients start at 1: with 5 and 8 listed, a chosen 8 is at index 2.
    _clientBox->addItem(QStringLiteral("None"));
    for (const Row& client : _clients)
        _clientBox->addItem(nameOr(client, "full_name"), integerOf(client, "id").value_or(0));
    // A client that is not in the list (no longer assigned) stays chosen, shown as nothing.
    const auto chosen = _entryData.relevantClient;
    _clientBox->setCurrentIndex(chosen ? _clientBox->findData(*chosen) : 0);
}

void OfficeworkEntryForm::_redraw()
{
    _pages->setCurrentIndex(isLoading() ? 0 : 1);
    _startField->setText(formatYMdJm(_entryData.start));
    _stopField->setText(_entryData.stop ? formatYMdJm(*_entryData.stop) : QString());
}

QCoro::Task<> OfficeworkEntryForm::_pickDateTime(bool isStart)
{
    QPointer self(this);
    // A missing stop time lets the pickers begin at the present moment.
    const QDateTime initial = isStart ? _entryData.start : _entryData.stop.value_or(Clock::now());
    const auto date = co_await pickDate(this, initial.date(), QDate(2020, 1, 1), QDate(2100, 1, 1));
    if (!self || !date) co_return;
    // Seconds are dropped: 14:07:35 is offered as 14:07, and the time chosen has none either.
    const auto time = co_await pickTime(this, QTime(initial.time().hour(), initial.time().minute()));
    // The entry changes only after both pickers have answered, so cancelling the second one also
    // leaves the date as it was.
    if (!self || !time) co_return;
    const QDateTime chosen(*date, QTime(time->hour(), time->minute()));
    if (isStart)
        _entryData.start = chosen;
    else
        _entryData.stop = chosen;
    _redraw();
}

void OfficeworkEntryForm::_save()
{
    // The one check made here: the type is required, while client, stop time and note may stay
    // empty.
    if (!_entryData.officeworkType) {
        _typeError->show();
        return;
    }
    Row row = Row::object();
    row["id"] = _entryId;
    // The signed-in user is put in for edits too; a caller that edits another employee's entry has
    // to replace this id before writing, as the details popup does.
    row["employee_id"] = toStd(signedInUserId());
    row["officework_type"] = *_entryData.officeworkType;
    // No client is given as null under its key rather than left out, so the row itself says that
    // there is none; the stop time below is treated alike.
    row["relevant_client"] = _entryData.relevantClient ? Row(*_entryData.relevantClient) : Row();
    row["start_ts"] = toStd(toIsoText(_entryData.start));
    row["stop_ts"] = _entryData.stop ? Row(toStd(toIsoText(*_entryData.stop))) : Row();
    row["note"] = toStd(_entryData.note);
    // Set before `accept()`, since closing the dialog is what lets the waiting caller go on and
    // read the row.
    _savedRow = std::move(row);
    accept();
}

}  // namespace teq
