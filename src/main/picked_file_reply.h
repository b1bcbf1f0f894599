#pragma once

#include <vector>

#include "framework/ipc.h"
#include "main/host_file_intake.h"

namespace ravelin {

// The reply of a PickedFile list: an array of objects with the keys "name",
// then "bytes", each file's bytes one standard Base64 text with padding (the
// reply values of the webview cannot carry byte arrays). As JSON:
// [{"name":"a.xml","bytes":"PGEvPg=="},…]. Each file's bytes are released as
// soon as their text is written.
framework::ReplyValue pickedFilesValue(std::vector<PickedFile>&& files);

}  // namespace ravelin
