// Stands in for a jvm.dll that takes its time to create the virtual machine:
// JNI_CreateJavaVM logs a [hold] record, then keeps the caller until the file
// that STANDIN_HOLD_UNTIL names exists (a minute at most) and returns the
// value of STANDIN_HOLD_RESULT (default -1, JNI_ERR). Settings come from
// "<dll>.cfg" or the environment, as for the other stand-ins. While it holds,
// the launcher has not closed its channel yet: the supervisor is still
// blocked reading it.
#include <string>

#include "standin.h"

extern "C" __attribute__((dllexport)) int __stdcall JNI_CreateJavaVM(void **, void **, void *)
{
    using standin::line;
    const std::string dll = standin::module_path_of(reinterpret_cast<const void *>(&JNI_CreateJavaVM));
    const standin::config settings(dll + ".cfg");
    const standin::log_writer log(settings.get("STANDIN_LOG"));
    const std::string until = settings.get("STANDIN_HOLD_UNTIL");
    const int result = static_cast<int>(standin::number(settings.get("STANDIN_HOLD_RESULT")).value_or(-1));

    log.write("[hold]\n" + line("dll", dll) + line("pid", std::to_string(GetCurrentProcessId())));
    if (!until.empty())
        standin::wait_for_file(until);
    log.write("[hold_end]\n" + line("pid", std::to_string(GetCurrentProcessId())) +
              line("result", std::to_string(result)));
    return result;
}
