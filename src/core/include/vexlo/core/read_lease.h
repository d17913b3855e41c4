#pragma once
// Read leases that give way at once: when another open for writing or a
// truncation breaks one, the lease is dropped inside the break signal, so
// the writer goes on without waiting out the kernel's break time. The holder
// sees the change at its next look (`F_GETLEASE` no longer `F_RDLCK`).

namespace vexlo {

// 0 once `fd` (open read-only) holds a read lease; otherwise an errno:
// EAGAIN or EBUSY while someone holds the file open for writing, EINVAL or
// EACCES where the file takes no lease, ENOTSUP when the break signal could
// not be set up.
int take_read_lease(int fd);

}  // namespace vexlo
