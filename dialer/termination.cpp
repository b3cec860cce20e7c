/*
 * Sends termination signals through the form's ordinary close, so the user's close path handles
 * them.
 */
#include "dialer/termination.h"

#include "platform/core/termination.h"

#include <QWidget>

namespace dialer {

void CloseOnTerminationSignals(QWidget *form)
{
    platform::OnTerminationSignals(form, [form] { form->close(); });
}

} // namespace dialer
