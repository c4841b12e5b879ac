// A start that failed on the connection port says who holds the port, as this computer
// can tell, and what to do: the hint that blames another copy of Mavrole is true only
// of some of the cases. The port is then watched, and the core starts again by itself
// once nothing holds it (another user's program quit, or its session went to the
// background): nobody has to click Retry.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "model/app_model.h"
#include "model/log.h"
#include "model/reason_messages.h"

namespace model {

bool AppModel::failedOnThePort(const bridge::CoreRunState &state) {
    return state.kind == bridge::CoreRunState::Kind::failed &&
           state.reason == bridge::CoreReason::controlPortUnavailable;
}

void AppModel::watchThePort() {
    portWatch_.setSingleShot(true);
    QObject::connect(&portWatch_, &QTimer::timeout, this, [this] {
        // Where the socket table cannot be read, the port cannot be seen to free: the core
        // just tries again.
        if (portHolder_ && portHolder_->kind == platform::PortHolder::Kind::unknown)
            startCore();
        else
            lookAtThePort(true);
    });
}

void AppModel::stopWatchingThePort() {
    portWatch_.stop();
    ++portLooks_;  // an answer on its way counts for nothing
}

void AppModel::tellWhoHoldsThePort() {
    if (!platform_.udp_port_holder || !failedOnThePort(coreState_)) return;
    // A holder already known from the last start is told again at once; the look below
    // tells whoever holds the port now.
    bridge::CoreRunState told = coreState_;
    told.advice =
        portHolder_ ? port_holder_advice(*portHolder_) : tr("Looking for the program that holds the port…");
    setCoreState(told);
    lookAtThePort(false);
}

void AppModel::lookAtThePort(bool may_start) {
    portWatch_.stop();
    const std::uint64_t look = ++portLooks_;
    // The kernel's socket tables, this user's processes and the user database are read
    // off the main thread; the answer counts only while its look is the latest.
    QThreadPool::globalInstance()->start(
        [probe = platform_.udp_port_holder, self = QPointer<AppModel>(this), look, may_start] {
            const platform::PortHolder holder = probe(bridge::CoreBridge::control_port);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, look, holder, may_start] {
                    if (self && self->portLooks_ == look) self->portLooked(holder, may_start);
                },
                Qt::QueuedConnection);
        });
}

void AppModel::portLooked(const platform::PortHolder &holder, bool may_start) {
    if (stopped_ || inBackground_ || !failedOnThePort(coreState_)) return;
    using Kind = platform::PortHolder::Kind;
    // Nothing holds it (or only this very process, a core not gone yet): a look of the
    // watch starts again; the look right after a failure only tells, so that starts come
    // at the watch's pace.
    const bool free = holder.kind == Kind::nobody || holder.kind == Kind::this_process;
    if (free && may_start) {
        qCInfo(model_log, "the connection port is free: starting again");
        startCore();
        return;
    }
    setPortHolder(free ? std::nullopt : std::optional(holder));
    bridge::CoreRunState told = coreState_;
    told.advice = port_holder_advice(holder);
    setCoreState(told);
    if (holder.kind == Kind::unknown)
        portWatch_.start(portBlindRetryMs);
    else
        portWatch_.start(platform_.port_look_interval);
}

void AppModel::setPortHolder(std::optional<platform::PortHolder> holder) {
    if (holder == portHolder_) return;
    if (holder) {
        if (holder->kind == platform::PortHolder::Kind::other_user)
            qCInfo(model_log, "the connection port is held by a program of the user %s",
                   holder->user.empty() ? std::to_string(holder->uid).c_str() : holder->user.c_str());
        else if (holder->pid)
            qCInfo(model_log, "the connection port is held by this user's process %d", *holder->pid);
        else
            qCInfo(model_log, "the connection port is held by another program");
    }
    portHolder_ = std::move(holder);
    emit portHolderChanged();
}

}  // namespace model
