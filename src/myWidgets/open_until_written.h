#pragma once
// Writing what an entry form returned, and opening the form again when the write fails, so that
// nothing typed is lost.

#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "supabase/types.h"
#include "utils/constants.h"
#include "utils/entry_writes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace teq {

// The red line in which a form opened again tells why its last save was not stored; hidden
// until then.
QLabel* writeErrorLine(QWidget* parent);

// Opens `form` and hands each row it returns on "Save" (`form->savedRows()`, an array, in order)
// to `write`, a callable taking a row map and answering a QCoro::Task<>. When a write fails, the
// error notice "<errorPrefix><error>" shows over `screen` and the form opens again holding what
// was typed and the error (`form->showWriteError`); rows already written are dropped from it first
// (`form->keepUnwrittenRows(count)`, for forms that return several). A row stored whose follow-up
// failed (WrittenEntryError) is told by a notice and counts as written. Ends when everything was
// written or the form is cancelled; deletes the form. Answers how many rows were written.
template <class Form, class Writer>
QCoro::Task<int> openUntilWritten(QPointer<Form> form, QPointer<QWidget> screen, QString errorPrefix, Writer write)
{
    int written = 0;
    while (form) {
        const int code = co_await openDialog(form);
        if (!form || code != QDialog::Accepted) break;
        const supabase::Row rows = form->savedRows();
        int writtenNow = 0;
        std::optional<QString> failure;
        for (const supabase::Row& row : rows) {
            try {
                // Into a local first: GCC 12 mishandles a co_await on a call with temporaries.
                QCoro::Task<> writing = write(row);
                co_await std::move(writing);
            } catch (const WrittenEntryError& error) {
                if (screen) showErrorNotice(screen, errorText(error));
            } catch (const std::exception& error) {
                failure = errorPrefix + errorText(error);
            }
            if (!form) co_return written + writtenNow;
            if (failure) break;
            ++writtenNow;
        }
        written += writtenNow;
        if (!failure) break;
        if (screen) showErrorNotice(screen, *failure);
        if constexpr (requires { form->keepUnwrittenRows(writtenNow); }) form->keepUnwrittenRows(writtenNow);
        form->showWriteError(*failure);
    }
    if (form) form->deleteLater();
    co_return written;
}

}  // namespace teq
