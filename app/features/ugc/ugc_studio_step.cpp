/*
 * Answers which media a storyboard step has, from its local files and known addresses, creates new
 * steps behind a shared pointer, and clears the four video fields together.
 */
#include "features/ugc/ugc_studio_step.h"

#include "services/media_cache.h"

namespace {

bool nonBlank(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

bool existingFile(const std::optional<QString>& path)
{
    return path && !path->isEmpty() && MediaCache::isLocalFile(path);
}

}  // namespace

std::shared_ptr<UgcStudioStep> UgcStudioStep::added(const QString& model)
{
    auto step = std::make_shared<UgcStudioStep>();
    step->model = model;
    return step;
}

bool UgcStudioStep::hasFirstFrame() const
{
    return MediaCache::isLocalFile(firstFrameLocalPath) || (firstFrameUrl && !firstFrameUrl->isEmpty());
}

bool UgcStudioStep::hasOriginal() const { return existingFile(localVideoPath); }

bool UgcStudioStep::hasDub() const { return existingFile(localDubVideoPath); }

bool UgcStudioStep::hasAnyVideo() const
{
    // An address is taken without a fetch, but a local path counts only while its file exists; the
    // cheap text checks run last.
    return hasDub() || hasOriginal() || nonBlank(videoUrl) || nonBlank(dubVideoUrl);
}

void UgcStudioStep::dropVideos()
{
    videoUrl.reset();
    localVideoPath.reset();
    dubVideoUrl.reset();
    localDubVideoPath.reset();
}
