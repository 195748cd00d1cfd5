#include "download/messageechec.h"

#include "base/echec.h"

namespace velorine {

QString messageechec(const std::exception& e, const QString& ecriture)
{
    return dynamic_cast<const EchecEcriture*>(&e) != nullptr ? ecriture : telechargementimpossible;
}

} // namespace velorine
