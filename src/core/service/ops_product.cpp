/*
 * Registers no operations: the table is taken and left unchanged.
 */
#include "core/service/operation_table.h"
#include "core/service/downloader_service.h"

namespace mv {

void RegisterProductOps(OperationTable& table) {
  (void)table;
}

}  // namespace mv
