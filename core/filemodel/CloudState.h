#pragma once
// Whether a cloud-drive item is present locally. Linux folders hold no
// cloud-drive items of their own: listed files are `none`, and the items a
// ".name.icloud" placeholder stands for (synced from the other platform) are
// `cloudOnly`.

enum class CloudState { none, downloaded, cloudOnly };
