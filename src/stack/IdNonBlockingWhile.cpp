#include "stack/IdNonBlockingWhile.h"

#include <fcntl.h>

TIdNonBlockingWhile::TIdNonBlockingWhile(int socket) : socket_(socket), modes_(::fcntl(socket, F_GETFL))
{
    switched_ = modes_ >= 0 && !(modes_ & O_NONBLOCK) && ::fcntl(socket_, F_SETFL, modes_ | O_NONBLOCK) == 0;
}

TIdNonBlockingWhile::~TIdNonBlockingWhile()
{
    if (switched_)
        ::fcntl(socket_, F_SETFL, modes_);
}

bool TIdNonBlockingWhile::Ready() const
{
    return modes_ >= 0 && (switched_ || (modes_ & O_NONBLOCK));
}
