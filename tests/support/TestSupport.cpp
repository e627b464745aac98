#include "TestSupport.h"

#include "platform/RecordStore.h"
#include "platform/RunDirectory.h"

MessageRecorder::MessageRecorder() {
    setMessagePresenter([this](const MessageRequest& request) {
        messages.append(request);
        return answer;
    });
}

MessageRecorder::~MessageRecorder() {
    setMessagePresenter({});
}

TestRunDirectory::TestRunDirectory() {
    RunDirectory::set(m_dir.path());
    useCheapKdfCost();
}

TestRunDirectory::~TestRunDirectory() {
    RunDirectory::set(QString());
}

void useCheapKdfCost() {
    KdfCost::setDefault(KdfCost::minimal());
}
