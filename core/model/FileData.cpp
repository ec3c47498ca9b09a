#include "core/model/FileData.h"

#include "core/runtime/TimeUtils.h"

FileData::FileData(std::string name_, std::shared_ptr<model::Image> thumbnail_)
    : name(std::move(name_))
    , thumbnail(std::move(thumbnail_))
    , fileId(teliq::guid::generateGuid())
{
}

FileData::FileData(std::shared_ptr<model::Image> image_, std::shared_ptr<model::Image> thumbnail_, std::string name_)
    : name(std::move(name_))
    , image(std::move(image_))
    , thumbnail(std::move(thumbnail_))
    , fileId(teliq::guid::generateGuid())
{
    if (name.empty())
        name = "teliq-" + TimeUtils::fromUnixEpochToZulu(TimeUtils::getNowUTC()) + ".jpg";
}
