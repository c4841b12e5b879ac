// A start that failed on the connection port says who holds the port, as this computer
// can tell, and what to do: the hint that blames another copy of Mavrole is true only
// of some of the cases.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "model/app_model.h"
#include "model/reason_messages.h"

namespace model {

void AppModel::tellWhoHoldsThePort() {
    if (!platform_.udp_port_holder || coreState_.kind != bridge::CoreRunState::Kind::failed) return;
    bridge::CoreRunState looking = coreState_;
    looking.advice = tr("Looking for the program that holds the port…");
    setCoreState(looking);
    // The kernel's socket tables, this user's processes and the user database are read
    // off the main thread; the answer counts only while that failure is still shown.
    QThreadPool::globalInstance()->start(
        [probe = platform_.udp_port_holder, self = QPointer<AppModel>(this), looking] {
            const platform::PortHolder holder = probe(bridge::CoreBridge::control_port);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, looking, holder] {
                    if (!self || self->stopped_ || self->coreState_ != looking) return;
                    bridge::CoreRunState told = looking;
                    told.advice = port_holder_advice(holder);
                    self->setCoreState(told);
                },
                Qt::QueuedConnection);
        });
}

}  // namespace model
