/*
 * Only an EchecEcriture or a subclass of it selects the writing message; anything else selects the
 * download's.
 */
#include "download/messageechec.h"

#include "base/echec.h"

namespace velorine {

MessageEchec messageechec(const std::exception& e)
{
    return dynamic_cast<const EchecEcriture*>(&e) != nullptr ? MessageEchec::Ecriture : MessageEchec::Telechargement;
}

} // namespace velorine
