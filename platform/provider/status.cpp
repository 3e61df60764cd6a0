/*
 * Maps each status value to the spelling of its enumerator; the views returned point at string
 * literals, so they stay valid for the whole run.
 */
#include "platform/provider/status.h"

namespace vq::provider {

std::string_view StatusName(Status status) {
  // There is no default case, so a compiler that checks switches over enums can point out an
  // enumerator added without a name here.
  switch (status) {
    case Status::Ok:
      return "Ok";
    case Status::BadFlags:
      return "BadFlags";
    case Status::BadType:
      return "BadType";
    case Status::BadKeySet:
      return "BadKeySet";
    case Status::KeySetExists:
      return "KeySetExists";
    case Status::NoKey:
      return "NoKey";
    case Status::BadAlgorithm:
      return "BadAlgorithm";
    case Status::BadData:
      return "BadData";
    case Status::MoreData:
      return "MoreData";
    case Status::NoMoreItems:
      return "NoMoreItems";
    case Status::NotFound:
      return "NotFound";
    case Status::WrongPin:
      return "WrongPin";
    case Status::PinLocked:
      return "PinLocked";
    case Status::PinNeeded:
      return "PinNeeded";
    case Status::Cancelled:
      return "Cancelled";
    case Status::AccessDenied:
      return "AccessDenied";
    case Status::NoProvider:
      return "NoProvider";
    case Status::TokenUnavailable:
      return "TokenUnavailable";
    case Status::Busy:
      return "Busy";
    case Status::NoMemory:
      return "NoMemory";
    case Status::Failed:
      return "Failed";
  }
  // Reached only by a value that matches no enumerator, for example one cast from an integer.
  return "?";
}

}  // namespace vq::provider
