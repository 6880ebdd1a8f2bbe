<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>注册完成</title></head>
<body>
<h1>注册完成</h1>
<p>注册已完成。</p>
<p><small>本机演示服务的门户页面</small></p>
</body></html>
